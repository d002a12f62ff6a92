/*
 * Turns one line of text into a Step. ParseStep() splits the line with Tokenize(), picks the kind
 * by the first token and hands the rest to the argument reader for that kind. Names, numbers and
 * JSON are checked and payload files are read at this point, not when the step runs. A failure
 * leaves a message in *error, while a blank or comment line leaves it empty.
 */
#include "step.h"

#include <vector>

#include "input.h"
#include "msgbus/querier.h"
#include "winutil/text.h"

namespace launcher {
namespace {

using nlohmann::json;

constexpr uint32_t kDefaultWaitMs = 10000;

struct NamedQuery {
  const char* name;
  int32_t id;
};

// Read both ways: QueryIdOf() goes from name to id and QueryName() back, so names and ids must
// each stay unique.
constexpr NamedQuery kQueries[] = {
    {"config", 81000},  {"run", 81001},    {"poweroff", 81002}, {"stop", 81003},
    {"network", 81004}, {"worker", 81005}, {"button", 81006},
};

// Splits at blanks; '...' and "..." hold blanks and are taken literally.
bool Tokenize(const std::string& line, std::vector<std::string>* tokens, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // The carriage return counts as a blank because a script read as bytes keeps it at the end of
    // a CRLF line.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      // A quote opens a literal only at the start of a token and has no escape, so JSON with
      // blanks goes in single quotes: '{"a": 1}' gives the token {"a": 1}. A pair with nothing
      // between gives an empty token.
      const size_t end = line.find(c, i + 1);
      if (end == std::string::npos) {
        *error = "unterminated quote";
        return false;
      }
      tokens->push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    // Inside an unquoted token quotes are ordinary characters, so {"a":1} stays one token as long
    // as it holds no blanks.
    const size_t end = line.find_first_of(" \t\r\n", i);
    tokens->push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end == std::string::npos ? line.size() : end;
  }
  return true;
}

std::optional<int32_t> QueryIdOf(const std::string& token) {
  // Names come first, then any 32-bit number: run and 81001 mean the same, and an id outside the
  // table is accepted too.
  for (const auto& q : kQueries) {
    if (token == q.name) return q.id;
  }
  const auto n = ParseInteger(token, INT32_MIN, INT32_MAX);
  if (!n) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::optional<int32_t> TransportOf(const std::string& token) {
  using Code = ipc::IpcQuerier::Code;
  // Tries the name of each code from 0 up to kInternal, so the codes must have no gaps and
  // kInternal must stay the highest; a code above it would be found only by number.
  for (int32_t c = 0; c <= static_cast<int32_t>(Code::kInternal); ++c) {
    if (token == ipc::IpcQuerier::CodeName(static_cast<Code>(c))) return c;
  }
  const auto n = ParseInteger(token, 0, INT32_MAX);
  if (!n) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::optional<json> JsonOf(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 2 && path[1] == L':') ||
         (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

// Reads the keyword arguments of a query line.
bool ParseQueryArguments(const std::vector<std::string>& tokens, const std::wstring& base_dir,
                         Step* step, std::string* error) {
  // Tokens 0 and 1 are the verb and the query; the rest are pairs of key and value, so a key left
  // over at the end is an error. A repeated key overwrites the earlier one, and file and payload
  // fill the same field.
  for (size_t i = 2; i < tokens.size(); i += 2) {
    const std::string& key = tokens[i];
    if (i + 1 >= tokens.size()) {
      *error = "'" + key + "' needs a value";
      return false;
    }
    const std::string& value = tokens[i + 1];
    if (key == "payload-file" || key == "file") {
      std::wstring path = winutil::Utf8ToWide(value);
      // For a script in C:\t, data\run.json becomes C:\t\data\run.json; a path with a drive prefix
      // or a leading separator is left alone.
      if (!IsAbsolute(path) && !base_dir.empty()) path = base_dir + L"\\" + path;
      // The file is read while parsing, so later changes to it do not reach the query.
      const auto bytes = ReadFileBytes(path);
      if (!bytes) {
        *error = "cannot read payload file " + value;
        return false;
      }
      const auto payload = JsonOf(*bytes);
      if (!payload) {
        *error = "payload file " + value + " is not JSON";
        return false;
      }
      step->payload = *payload;
    } else if (key == "payload") {
      const auto payload = JsonOf(value);
      if (!payload) {
        *error = "payload is not JSON: " + value;
        return false;
      }
      step->payload = *payload;
    } else if (key == "expect") {
      step->expect = JsonOf(value);
      if (!step->expect) {
        *error = "expected reply is not JSON: " + value;
        return false;
      }
    } else if (key == "expect-transport") {
      step->expect_transport = TransportOf(value);
      if (!step->expect_transport) {
        *error = "unknown transport code " + value;
        return false;
      }
    } else if (key == "timeout") {
      const auto ms = ParseInteger(value, 0, UINT32_MAX);
      if (!ms) {
        *error = "bad timeout " + value;
        return false;
      }
      step->timeout_ms = static_cast<uint32_t>(*ms);
    } else {
      *error = "unknown query argument '" + key + "'";
      return false;
    }
  }
  return true;
}

// wait-exit [<ms>] [expect <code>] [kill]
bool ParseWaitExitArguments(const std::vector<std::string>& tokens, Step* step,
                            std::string* error) {
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "kill") {
      step->kill_on_timeout = true;
    } else if (t == "expect" && i + 1 < tokens.size()) {
      // Exit codes may be written signed or unsigned: -1 and 4294967295 both fit. The value is
      // stored as typed, without folding one form into the other.
      step->expect_exit = ParseInteger(tokens[++i], INT32_MIN, UINT32_MAX);
      if (!step->expect_exit) {
        *error = "bad exit code " + tokens[i];
        return false;
      }
    } else if (i == 1 && ParseInteger(t, 0, UINT32_MAX)) {
      // A number is a time only as the first argument, so wait-exit 500 kill works and wait-exit
      // kill 500 is refused.
      step->ms = static_cast<uint32_t>(*ParseInteger(t, 0, UINT32_MAX));
    } else {
      *error = "unknown wait-exit argument '" + t + "'";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string QueryName(int32_t id) {
  for (const auto& q : kQueries) {
    if (q.id == id) return q.name;
  }
  return {};
}

std::optional<Step> ParseStep(const std::string& line, const std::wstring& base_dir,
                              std::string* error) {
  // Callers tell a blank line from a failure by *error alone, so text left from an earlier call
  // must go.
  error->clear();
  std::vector<std::string> tokens;
  if (!Tokenize(line, &tokens, error)) return std::nullopt;
  if (tokens.empty() || tokens[0][0] == '#') return std::nullopt;
  Step step;
  step.text = line;
  // Set before the verb is known: wait steps without a number keep 10000, while sleep, which must
  // have a number, replaces it.
  step.ms = kDefaultWaitMs;
  const std::string& verb = tokens[0];
  const auto single_ms = [&](bool required) {
    if (tokens.size() > 2 || (required && tokens.size() < 2)) {
      *error =
          verb + (required ? " takes one number of milliseconds" : " takes at most one number");
      return false;
    }
    if (tokens.size() == 2) {
      const auto ms = ParseInteger(tokens[1], 0, UINT32_MAX);
      if (!ms) {
        *error = "bad milliseconds " + tokens[1];
        return false;
      }
      step.ms = static_cast<uint32_t>(*ms);
    }
    return true;
  };
  if (verb == "query") {
    step.kind = Step::Kind::kQuery;
    if (tokens.size() < 2) {
      *error = "query needs an id or a name";
      return std::nullopt;
    }
    const auto id = QueryIdOf(tokens[1]);
    if (!id) {
      *error = "unknown query " + tokens[1];
      return std::nullopt;
    }
    step.query_id = *id;
    if (!ParseQueryArguments(tokens, base_dir, &step, error)) return std::nullopt;
  } else if (verb == "sleep") {
    step.kind = Step::Kind::kSleep;
    if (!single_ms(true)) return std::nullopt;
  } else if (verb == "wait-sync") {
    step.kind = Step::Kind::kWaitSync;
    if (!single_ms(false)) return std::nullopt;
  } else if (verb == "wait-notice") {
    step.kind = Step::Kind::kWaitNotice;
    if (!single_ms(false)) return std::nullopt;
  } else if (verb == "wait-exit") {
    step.kind = Step::Kind::kWaitExit;
    if (!ParseWaitExitArguments(tokens, &step, error)) return std::nullopt;
  } else if (verb == "kill") {
    step.kind = Step::Kind::kKill;
    if (tokens.size() > 1) {
      *error = "kill takes no arguments";
      return std::nullopt;
    }
  } else {
    *error = "unknown step '" + verb + "'";
    return std::nullopt;
  }
  return step;
}

}  // namespace launcher
