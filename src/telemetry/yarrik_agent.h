#pragma once

#include <cstddef>
#include <cstdint>

// The crash agent's side of shell_addon.dll, as the agent lays it out.

// The agent's init record: 128 bytes, little-endian, zero-filled before it
// is set; texts are zero-terminated UTF-16 and need to live only until the
// agent's Init has returned. What the agent does with the numbers and flags
// is its own business: the program passes them as the agent expects them.
struct YarrikAgentInitInfo {
  uint32_t size_;  // 128
  uint32_t unset_4_;
  const wchar_t* handler_path_;  // <program directory>\crashpad_handler.exe
  const wchar_t* dump_directory_;
  const wchar_t* dump_directory_copy_;  // the same text again
  const wchar_t* app_id_;               // of the crash service
  const wchar_t* app_key_;              // of the crash service
  const wchar_t* main_version_;
  const wchar_t* package_id_;
  const wchar_t* app_name_;
  const wchar_t* app_name_copy_;  // the same text again
  const wchar_t* build_version_;
  const wchar_t* device_id_;
  const wchar_t* pipe_name_;
  uint64_t zero_104_;
  uint32_t word_112_;  // 5000
  uint8_t byte_116_;   // 1
  uint8_t agent_flag2_;
  uint8_t byte_118_;  // 1
  uint8_t byte_119_;  // 1
  uint8_t byte_120_;  // 0
  uint8_t agent_flag1_;
  uint8_t byte_122_;  // 0
  uint8_t unset_123_;
  uint32_t word_124_;  // 2
};

static_assert(sizeof(YarrikAgentInitInfo) == 128);
static_assert(offsetof(YarrikAgentInitInfo, handler_path_) == 8);
static_assert(offsetof(YarrikAgentInitInfo, dump_directory_) == 16);
static_assert(offsetof(YarrikAgentInitInfo, dump_directory_copy_) == 24);
static_assert(offsetof(YarrikAgentInitInfo, app_id_) == 32);
static_assert(offsetof(YarrikAgentInitInfo, app_key_) == 40);
static_assert(offsetof(YarrikAgentInitInfo, main_version_) == 48);
static_assert(offsetof(YarrikAgentInitInfo, package_id_) == 56);
static_assert(offsetof(YarrikAgentInitInfo, app_name_) == 64);
static_assert(offsetof(YarrikAgentInitInfo, app_name_copy_) == 72);
static_assert(offsetof(YarrikAgentInitInfo, build_version_) == 80);
static_assert(offsetof(YarrikAgentInitInfo, device_id_) == 88);
static_assert(offsetof(YarrikAgentInitInfo, pipe_name_) == 96);
static_assert(offsetof(YarrikAgentInitInfo, zero_104_) == 104);
static_assert(offsetof(YarrikAgentInitInfo, word_112_) == 112);
static_assert(offsetof(YarrikAgentInitInfo, byte_116_) == 116);
static_assert(offsetof(YarrikAgentInitInfo, agent_flag2_) == 117);
static_assert(offsetof(YarrikAgentInitInfo, byte_118_) == 118);
static_assert(offsetof(YarrikAgentInitInfo, byte_119_) == 119);
static_assert(offsetof(YarrikAgentInitInfo, byte_120_) == 120);
static_assert(offsetof(YarrikAgentInitInfo, agent_flag1_) == 121);
static_assert(offsetof(YarrikAgentInitInfo, byte_122_) == 122);
static_assert(offsetof(YarrikAgentInitInfo, unset_123_) == 123);
static_assert(offsetof(YarrikAgentInitInfo, word_124_) == 124);

// The agent object. The order of the virtual operations is the agent's
// binary interface: the slots this program never calls hold placeholders so
// that the others keep their places. The agent owns the object; the program
// never destroys it.
class YarrikAgent {
 public:
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  // 0 on success.
  virtual int32_t Init(const YarrikAgentInitInfo* info) = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  // Lengths in characters, without the terminator.
  virtual int32_t RegisterProcess(uint32_t process_id, const wchar_t* name, uint32_t name_length,
                                  const wchar_t* directory, uint32_t directory_length) = 0;
  virtual void Reserved7() = 0;
  virtual int32_t SetKeyValue(const char* key, const char* value) = 0;
  virtual void Reserved9() = 0;
  virtual int32_t SetPipeKeyValue(const wchar_t* pipe_name, const wchar_t* key, uint32_t key_length,
                                  const wchar_t* value, uint32_t value_length) = 0;
  // Called when the process crashes, on a thread of the agent's choice.
  virtual int32_t SetCrashCallback(void (*callback)(), uintptr_t reserved) = 0;
  virtual void Reserved12() = 0;
  virtual void Reserved13() = 0;
  virtual int32_t SetSizeLimit(bool enabled, uint32_t bytes) = 0;

 protected:
  ~YarrikAgent() = default;
};

// The export "CreateYarrikAgent": the agent, or null.
using CreateYarrikAgentFn = YarrikAgent* (*)();
