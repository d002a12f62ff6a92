// A program that uses the graphics detector the way a product process does;
// the tests run copies of it, under other names and beside other files.
//   detector_probe fetch <ms>     FetchOpenglInfo, then waits up to <ms> for
//                                 pending dxdiag work; prints one JSON line
//                                 of the facts and "second_card_done"
//   detector_probe exit-during-fetch <ms>
//                                 starts FetchOpenglInfo on a detached
//                                 thread, as the start-up probes do, and
//                                 returns from main after <ms>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "graphics/graphic_info_detector.h"

namespace {

using graphics::GraphicInfoDetector;

nlohmann::json FactsJson(const graphics::GraphicFacts& f) {
  return {{"ready", f.ready},
          {"opengl_info_valid", f.opengl_info_valid},
          {"opengl_major_version", f.opengl_major_version},
          {"opengl_minor_version", f.opengl_minor_version},
          {"opengl_vendor", f.opengl_vendor},
          {"opengl_renderer", f.opengl_renderer},
          {"opengl_version", f.opengl_version},
          {"graphics_vendor", f.graphics_vendor},
          {"graphic_card_count", f.graphic_card_count}};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 100;
  const std::chrono::milliseconds ms(std::wcstoul(argv[2], nullptr, 10));
  GraphicInfoDetector& detector = GraphicInfoDetector::Instance();
  if (std::wcscmp(argv[1], L"fetch") == 0) {
    detector.FetchOpenglInfo();
    nlohmann::json line = FactsJson(detector.Snapshot());
    line["second_card_done"] = detector.WaitForSecondCard(ms);
    std::printf("%s\n", line.dump().c_str());
    return 0;
  }
  if (std::wcscmp(argv[1], L"exit-during-fetch") == 0) {
    std::thread([&detector] { detector.FetchOpenglInfo(); }).detach();
    std::this_thread::sleep_for(ms);
    std::printf("returning from main\n");
    std::fflush(stdout);
    return 0;
  }
  return 100;
}
