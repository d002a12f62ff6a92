/*
 * Parses in three passes: it maps short names to long ones, walks the arguments, then checks that
 * the required options are set. Both spellings end in set_option, which looks the option up by its
 * long name and turns a refusal into an error text. Arguments without a leading dash are collected
 * in rest_.
 */
#include "common/cmdline/parser.h"

namespace cmdline {

parser::~parser() {
  // Options go in name order, before the map itself is torn down.
  for (auto& entry : options_) {
    entry.second.reset();
  }
}

bool parser::parse(int argc, const wchar_t* const argv[]) {
  errors_.clear();
  rest_.clear();

  if (argc < 1) {
    errors_.push_back(L"argument number must be longer than 0");
    return false;
  }
  if (program_name_.empty()) {
    program_name_ = argv[0];
  }

  std::map<wchar_t, std::wstring> short_names;
  for (const auto& [name, option] : options_) {
    const wchar_t short_name = option->short_name();
    if (name.empty() || short_name == 0) {
      continue;
    }
    // Two options sharing a letter end the parse before any argument is read. Options without a
    // short name, or with an empty long name, take no part.
    if (!short_names.emplace(short_name, name).second) {
      errors_.push_back(std::wstring(L"short option '") + short_name + L"' is ambiguous");
      return false;
    }
  }

  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg.starts_with(L"--")) {
      const std::wstring body = arg.substr(2);
      const auto equals = body.find(L'=');
      if (equals != std::wstring::npos) {
        // Splits at the first equals sign: --a=b=c gives the name a and the value b=c, and --a=
        // passes an empty value.
        set_option(body.substr(0, equals), body.substr(equals + 1));
        continue;
      }
      const auto it = options_.find(body);
      if (it == options_.end()) {
        errors_.push_back(L"undefined option: --" + body);
      } else if (!it->second->has_value()) {
        set_option(body);
      } else if (i + 1 >= argc) {
        errors_.push_back(L"option needs value: --" + body);
      } else {
        // The next argument is taken as the value whatever it looks like, so in "--a --b" the text
        // --b becomes the value of a.
        ++i;
        set_option(body, argv[i]);
      }
    } else if (arg.starts_with(L"-")) {
      if (arg.size() == 1) {
        continue;
      }
      // In a group such as -xyz, x and y are set without a value; only the last letter, z, can
      // take the next argument.
      for (size_t j = 1; j + 1 < arg.size(); ++j) {
        const auto it = short_names.find(arg[j]);
        if (it == short_names.end()) {
          errors_.push_back(std::wstring(L"undefined short option: -") + arg[j]);
        } else {
          set_option(it->second);
        }
      }
      const wchar_t last = arg.back();
      const auto it = short_names.find(last);
      if (it == short_names.end()) {
        errors_.push_back(std::wstring(L"undefined short option: -") + last);
      } else if (i + 1 < argc && options_.at(it->second)->has_value()) {
        ++i;
        set_option(it->second, argv[i]);
      } else {
        set_option(it->second);
      }
    } else {
      rest_.push_back(arg);
    }
  }

  for (const auto& [name, option] : options_) {
    // A required option whose value was refused is reported here a second time, unless an earlier
    // parse had set it.
    if (!option->valid()) {
      errors_.push_back(L"need option: --" + name);
    }
  }
  return errors_.empty();
}

std::wstring parser::error_text() const {
  std::wstring text;
  for (const auto& error : errors_) {
    text += error + L"\n";
  }
  return text;
}

void parser::set_option(const std::wstring& name) {
  const auto it = options_.find(name);
  if (it == options_.end()) {
    errors_.push_back(L"undefined option: --" + name);
    return;
  }
  if (!it->second->set()) {
    errors_.push_back(L"option needs value: --" + name);
  }
}

void parser::set_option(const std::wstring& name, const std::wstring& value) {
  const auto it = options_.find(name);
  if (it == options_.end()) {
    errors_.push_back(L"undefined option: --" + name);
    return;
  }
  if (!it->second->set(value)) {
    errors_.push_back(L"option value is invalid: --" + name + L"=" + value);
  }
}

}  // namespace cmdline
