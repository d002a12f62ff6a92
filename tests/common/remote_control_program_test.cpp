/*
 * Checks which executable names count as remote control programs. Each case passes one name
 * straight to the check, so no process has to run.
 */
#include <gtest/gtest.h>

#include "common/probes/remote_desktop.h"

namespace {

struct ProgramCase {
  const wchar_t* exe_name;
  bool remote_control;
};

class RemoteControlProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(RemoteControlProgram, WholeNameWithoutRegardToCase) {
  EXPECT_EQ(param::IsRemoteControlProgram(GetParam().exe_name), GetParam().remote_control);
}

// The false cases sit close to a listed name: characters added before, inside or after it, or the
// extension left off. A prefix or substring match would accept "mstsc64.exe" or "xmstsc.exe", and
// a check that trims its input would accept "mstsc.exe ".
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteControlProgram,
    testing::Values(ProgramCase{L"mstsc.exe", true}, ProgramCase{L"MSTSC.EXE", true},
                    ProgramCase{L"rdpclip.exe", true}, ProgramCase{L"rdpinit.exe", true},
                    ProgramCase{L"teamviewer.exe", true}, ProgramCase{L"AnyDesk.exe", true},
                    ProgramCase{L"vncserver.exe", true}, ProgramCase{L"UltraVNC.exe", true},
                    ProgramCase{L"splashtop.exe", true},
                    ProgramCase{L"chrome_remote_desktop_host.exe", true},
                    ProgramCase{L"parlenapp.exe", true}, ProgramCase{L"helmrook.exe", true},
                    ProgramCase{L"mstsc64.exe", false}, ProgramCase{L"mstsc", false},
                    ProgramCase{L"xmstsc.exe", false}, ProgramCase{L"mstsc.exe ", false},
                    ProgramCase{L"", false}));

}  // namespace
