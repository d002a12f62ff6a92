#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/cmdline/default_reader.h"
#include "common/cmdline/type_name.h"

namespace cmdline {

// A wide-character command-line parser for long options that carry a value.
// Options are declared with add(), then parse() reads the argument vector and
// collects every problem as an error text instead of stopping at the first.
class parser {
 public:
  class option_base {
   public:
    virtual ~option_base() = default;
    virtual bool has_value() const = 0;
    virtual bool set(const std::wstring& value) = 0;
    virtual bool set() = 0;
    virtual bool was_set() const = 0;
    virtual bool valid() const = 0;
    virtual bool is_required() const = 0;
    virtual const std::wstring& name() const = 0;
    virtual wchar_t short_name() const = 0;
    virtual const std::wstring& description() const = 0;
    virtual std::wstring short_description() const = 0;
  };

  template <typename T>
  class option_with_value : public option_base {
   public:
    option_with_value(const std::wstring& name, wchar_t short_name, bool required,
                      const T& default_value, const std::wstring& description)
        : name_(name),
          short_name_(short_name),
          required_(required),
          description_(FullDescription(description, required, default_value)),
          default_(default_value),
          value_(default_value) {}

    bool has_value() const override { return true; }

    bool set(const std::wstring& value) override {
      try {
        value_ = read(value);
      } catch (const std::exception&) {
        return false;
      }
      set_ = true;
      return true;
    }

    // A valued option cannot be set without its value.
    bool set() override { return false; }

    bool was_set() const override { return set_; }
    bool valid() const override { return !required_ || set_; }
    bool is_required() const override { return required_; }
    const std::wstring& name() const override { return name_; }
    wchar_t short_name() const override { return short_name_; }
    const std::wstring& description() const override { return description_; }
    std::wstring short_description() const override { return L"--" + name_ + L"=" + TypeName<T>(); }

    virtual T read(const std::wstring& text) = 0;

    // The current value: the default until a parse sets it.
    const T& value() const { return value_; }

   private:
    static std::wstring FullDescription(const std::wstring& description, bool required,
                                        const T& default_value) {
      std::wstring text = description + L" (" + TypeName<T>();
      if (!required) {
        std::wostringstream out;
        out << default_value;
        text += L" [=" + out.str() + L"]";
      }
      return text + L")";
    }

    std::wstring name_;
    wchar_t short_name_;
    bool required_;
    std::wstring description_;
    bool set_ = false;
    T default_;
    T value_;
  };

  template <typename T, typename Reader>
  class option_with_value_with_reader : public option_with_value<T> {
   public:
    option_with_value_with_reader(const std::wstring& name, wchar_t short_name, bool required,
                                  const T& default_value, const std::wstring& description,
                                  Reader reader)
        : option_with_value<T>(name, short_name, required, default_value, description),
          reader_(reader) {}

    T read(const std::wstring& text) override { return reader_(text); }

   private:
    Reader reader_;
  };

  parser() = default;
  ~parser();
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  // Declares an option. A name that is already declared keeps its first
  // declaration; the second one is ignored.
  template <typename T>
  void add(const std::wstring& name, wchar_t short_name = 0, bool required = true,
           const T& default_value = T(), const std::wstring& description = L"") {
    if (options_.count(name) != 0) {
      return;
    }
    options_.emplace(
        name, std::make_unique<option_with_value_with_reader<T, default_reader<T>>>(
                  name, short_name, required, default_value, description, default_reader<T>()));
  }

  // Reads the arguments; argv[0] is the program path. True when no error was
  // found. Values set by an earlier parse stay set.
  bool parse(int argc, const wchar_t* const argv[]);

  // The option's current value; empty when no option of that name is declared
  // or it was declared with another value type.
  template <typename T>
  std::optional<T> get(const std::wstring& name) const {
    auto it = options_.find(name);
    if (it == options_.end()) {
      return std::nullopt;
    }
    const auto* option = dynamic_cast<const option_with_value<T>*>(it->second.get());
    if (option == nullptr) {
      return std::nullopt;
    }
    return option->value();
  }

  // Every error of the last parse, each followed by a line feed.
  std::wstring error_text() const;

  const std::wstring& program_name() const { return program_name_; }
  const std::vector<std::wstring>& rest() const { return rest_; }

 private:
  void set_option(const std::wstring& name);
  void set_option(const std::wstring& name, const std::wstring& value);

  // Ordered by wide code units, so every walk over the options is in name order.
  std::map<std::wstring, std::unique_ptr<option_base>> options_;
  std::wstring program_name_;
  std::vector<std::wstring> rest_;
  std::vector<std::wstring> errors_;
};

}  // namespace cmdline
