/*
 * Turns the command line into an Options value and holds the help text. ParseOptions() walks the
 * arguments once from left to right, with small lambdas that fetch and check an option's value.
 * --step and --script go through ParseStep() on the spot, so steps from both keep their
 * command-line order, and script and payload files are read before the bus or the host starts. The
 * first mistake ends the parse with *error set and no options.
 */
#include "options.h"

#include <sstream>

#include "input.h"
#include "winutil/text.h"

namespace launcher {
namespace {

using nlohmann::json;

// The directory part of a path, empty when it has none.
std::wstring DirectoryOf(const std::wstring& path) {
  // Both separators count: scripts/a.txt gives scripts, while a.txt gives an empty directory,
  // which leaves relative payload paths to the current directory.
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Appends a script's steps in file order. Payload paths are resolved from the script's own
// directory, so the two can be moved together. Steps read before a bad line stay in *options, but
// ParseOptions() then returns nothing.
bool AddScript(const std::wstring& path, Options* options, std::string* error) {
  const auto bytes = ReadFileBytes(path);
  if (!bytes) {
    *error = "cannot read script " + winutil::WideToUtf8(path);
    return false;
  }
  std::istringstream lines(*bytes);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counts blank and comment lines too, so the number matches what an editor shows: a bad third
    // line of demo.txt is reported as demo.txt:3.
    ++number;
    std::string why;
    auto step = ParseStep(line, DirectoryOf(path), &why);
    // An empty step has two meanings and only why tells them apart: text in it means a failure, no
    // text means a blank or comment line, which is skipped.
    if (!why.empty()) {
      *error = winutil::WideToUtf8(path) + ":" + std::to_string(number) + ": " + why;
      return false;
    }
    if (step) options->steps.push_back(std::move(*step));
  }
  return true;
}

// Unlike in a script, a line that gives no step is an error here, since --step is there to add
// one. With no base directory, relative payload files are looked up from the current directory.
bool AddStep(const std::string& line, Options* options, std::string* error) {
  std::string why;
  auto step = ParseStep(line, std::wstring(), &why);
  if (!why.empty() || !step) {
    *error = "--step '" + line + "': " + (why.empty() ? "no step" : why);
    return false;
  }
  options->steps.push_back(std::move(*step));
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::wstring>& args, std::string* error) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    // Takes the next argument as the value and moves i past it, so the loop does not read it as an
    // option. Whatever follows is taken, even text starting with "--": --host --no-serve sets the
    // host path to "--no-serve".
    const auto value = [&]() -> std::optional<std::wstring> {
      if (i + 1 >= args.size()) {
        *error = winutil::WideToUtf8(arg) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    // arg stays bound to the option after value() has moved i, so the message names the option
    // first and then the bad text.
    const auto number = [&](int64_t max) -> std::optional<int64_t> {
      const auto text = value();
      if (!text) return std::nullopt;
      const auto n = ParseInteger(winutil::WideToUtf8(*text), 0, max);
      if (!n) *error = winutil::WideToUtf8(arg) + ": bad number " + winutil::WideToUtf8(*text);
      return n;
    };
    // Reads a 32-bit unsigned value into target; false on a bad one.
    const auto set_number = [&](auto& target) {
      // target may be a plain uint32_t or an optional one, which is why the lambda is generic.
      // 4294967295 fits; 4294967296 and -1 are refused, and target then keeps its value.
      const auto n = number(UINT32_MAX);
      if (n) target = static_cast<uint32_t>(*n);
      return n.has_value();
    };
    // Only sets a flag; the arguments after it are still parsed and can still fail.
    if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
      options.help = true;
    } else if (arg == L"--no-host") {
      options.no_host = true;
    } else if (arg == L"--host") {
      const auto v = value();
      if (!v) return std::nullopt;
      options.host_path = *v;
    } else if (arg == L"--glbridge-port") {
      if (!set_number(options.glbridge_port)) return std::nullopt;
    } else if (arg == L"--oskvar-pid") {
      if (!set_number(options.oskvar_pid)) return std::nullopt;
    } else if (arg == L"--no-port") {
      options.pass_port = false;
    } else if (arg == L"--no-pid") {
      options.pass_pid = false;
    } else if (arg == L"--host-arg" || arg == L"--host-raw") {
      // Both lists keep the order of use, but HostCommandLine() writes every --host-arg before the
      // first --host-raw, however they were mixed here.
      const auto v = value();
      if (!v) return std::nullopt;
      (arg == L"--host-arg" ? options.host_args : options.host_raw).push_back(*v);
    } else if (arg == L"--no-serve") {
      options.serve = false;
    } else if (arg == L"--sync-code") {
      const auto v = value();
      if (!v) return std::nullopt;
      const auto n = ParseInteger(winutil::WideToUtf8(*v), INT32_MIN, INT32_MAX);
      if (!n) {
        *error = "--sync-code: not a 32-bit integer: " + winutil::WideToUtf8(*v);
        return std::nullopt;
      }
      // Shares its field with --sync-reply, so the later of the two wins.
      options.sync_reply = *n;
    } else if (arg == L"--sync-reply") {
      const auto v = value();
      if (!v) return std::nullopt;
      // The last argument turns exceptions off, so bad text yields a discarded value to test for.
      // JSON null is a valid answer and is not discarded.
      options.sync_reply = json::parse(winutil::WideToUtf8(*v), nullptr, false);
      if (options.sync_reply.is_discarded()) {
        *error = "--sync-reply: not JSON: " + winutil::WideToUtf8(*v);
        return std::nullopt;
      }
    } else if (arg == L"--sync-delay") {
      if (!set_number(options.sync_delay_ms)) return std::nullopt;
    } else if (arg == L"--namespace") {
      const auto v = value();
      if (!v) return std::nullopt;
      options.bus_namespace = *v;
    } else if (arg == L"--timeout") {
      if (!set_number(options.query_timeout_ms)) return std::nullopt;
    } else if (arg == L"--step") {
      const auto v = value();
      if (!v || !AddStep(winutil::WideToUtf8(*v), &options, error)) return std::nullopt;
    } else if (arg == L"--script") {
      const auto v = value();
      if (!v || !AddScript(*v, &options, error)) return std::nullopt;
    } else {
      *error = "unknown option " + winutil::WideToUtf8(arg) + " (see --help)";
      return std::nullopt;
    }
  }
  return options;
}

// The defaults (6000, 30000, 10000) and the query names are typed in by hand here. They live in
// Options, kDefaultWaitMs and kQueries, so a change there needs one here too.
const char* UsageText() {
  return R"(PivoraLauncher.exe - plays the product's launcher (bus client type 110002)
for tests and the demo: starts the VM host, answers its start-up sync query,
receives its crash notice and drives it with the seven VM queries.

Usage: PivoraLauncher.exe [options]

Host process
  --host <path>          host executable (default: PivoraVm.exe next to this program)
  --no-host              start no host: the steps query client type 110017 in
                         the current bus namespace (in-process responders, tests)
  --glbridge-port <n>    value of the host's --glbridge_port (default 6000)
  --oskvar-pid <n>       value of the host's --oskvar_pid (default: this process's id)
  --no-port, --no-pid    leave --glbridge_port / --oskvar_pid out
  --host-arg <text>      one more host argument, quoted as needed (repeatable)
  --host-raw <text>      text appended to the host's command line as it stands
                         (repeatable; for malformed command lines)

Launcher side of the bus
  --sync-code <n>        answer the start-up sync query 20003 with integer n (default 0)
  --sync-reply <json>    answer it with this JSON value instead ('"0"', null, 5.5, ...)
  --sync-delay <ms>      wait before answering it
  --no-serve             do not serve client type 110002 at all
  --namespace <text>     bus namespace of this process and the host
                         (sets PIVORA_IPC_NAMESPACE; default: inherited or the session)

Steps, run in the order given
  --step "<line>"        one step, written as a script line
  --script <file>        steps from a file, one per line
  --timeout <ms>         default time-out of query steps (default 30000)

Script lines ('#' starts a comment line; '...' or "..." hold blanks, taken literally)
  query <id|name> [file <path>] [payload <json>] [expect <json>]
                  [expect-transport <name|n>] [timeout <ms>]
        names: config 81000, run 81001, poweroff 81002, stop 81003,
               network 81004, worker 81005, button 81006;
        file: payload read from a JSON file (relative to the script's directory);
        expect: the reply must equal this JSON; expect-transport: the query must
        end with this transport code (ok no_peer timeout connection_lost bad_reply
        handler_failed unknown_query too_large bad_request internal, or 0-9).
        While the peer's pipe does not exist yet the query keeps trying until its
        time-out (or until the started host has exited).
  sleep <ms>
  wait-sync [<ms>]       wait for the next start-up sync query (default 10000 ms)
  wait-notice [<ms>]     wait for the next crash notice 20019 (default 10000 ms)
  wait-exit [<ms>] [expect <code>] [kill]
                         wait for the host to exit and print its exit code; kill:
                         terminate it when it has not exited in time
  kill                   terminate the host

Output: one JSON object per line on stdout, flushed per line, "event" first:
  ready, host_started, sync_query, notice, reply (with "ms", the round trip),
  sleep, wait_sync, wait_notice, host_exit, killed, error, done.

Exit code: 0 when every step and expectation held, 1 when one failed,
2 for a bad command line or script, 3 when the bus or the host could not start.
)";
}

}  // namespace launcher
