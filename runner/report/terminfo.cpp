/*
 * Reads the compiled description of a terminal and runs the small stack programs that its
 * capability strings hold. find_terminal_description walks the folders given by
 * terminfo_directories, reads the first matching file up to a bound and hands the bytes to
 * parse_terminal_description, which keeps the colour count and three strings. Those strings are
 * still programs: evaluate_capability runs one with its parameters in a capability_evaluator built
 * for that call. The evaluator works through a read position, a stack of numbers and an output
 * string, all shared by its methods. Bad input gives an empty optional or less output, without a
 * reason.
 */
#include "runner/report/terminfo.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "os/bounded_read.h"
#include "os/filesystem.h"

namespace docket {
namespace {

// Both magic numbers are octal and stored low byte first: 0432 is 0x011A, so a legacy file begins
// with the bytes 1A 01; 01036 is 0x021E, so an extended one begins with 1E 02.
constexpr int legacy_magic = 0432;     // numbers are 16 bits wide
constexpr int extended_magic = 01036;  // numbers are 32 bits wide
// The file does not name its capabilities; each is known by its position, counted from zero, in
// its section. This index counts in the numbers, the three below it in the strings.
constexpr std::size_t max_colors_index = 13;
constexpr std::size_t exit_attributes_index = 39;
constexpr std::size_t set_foreground_index = 359;
constexpr std::size_t set_background_index = 360;
// The largest whole file each format allows, header and extended section included.
constexpr std::size_t legacy_size_limit = 4096;
// find_terminal_description also uses this as its read bound, because the format is unknown until
// the file is read. It must stay the larger of the two limits.
constexpr std::size_t extended_size_limit = 32768;

/// The little-endian signed number `width` bytes wide (2 or 4) at `at`; the caller has
/// checked that the bytes are there.
long number_at(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  // Narrowing to 16 bits first is what restores the sign: the bytes FE FF give 0xFFFE, which
  // becomes -2 rather than 65534.
  if (width == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<terminal_description> parse_terminal_description(std::string_view bytes) {
  // The header is six 16-bit numbers, the magic and five sizes, so number_at may read any of them
  // after this check.
  if (bytes.size() < 12) return std::nullopt;
  const long magic = number_at(bytes, 0, 2);
  if (magic != legacy_magic && magic != extended_magic) return std::nullopt;
  if (bytes.size() > (magic == legacy_magic ? legacy_size_limit : extended_size_limit))
    return std::nullopt;
  const std::size_t number_width = magic == legacy_magic ? 2 : 4;
  std::array<std::size_t, 5> sizes{};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const long value = number_at(bytes, 2 + 2 * i, 2);
    // A negative size would turn into a huge std::size_t. With each size at most 32767, the
    // position sums below cannot overflow.
    if (value < 0) return std::nullopt;
    sizes[i] = static_cast<std::size_t>(value);
  }
  const std::size_t names_size = sizes[0], bool_count = sizes[1], number_count = sizes[2],
                    string_count = sizes[3], table_size = sizes[4];

  std::size_t numbers_at = 12 + names_size + bool_count;
  if (numbers_at % 2 != 0) ++numbers_at;  // numbers start on an even byte
  const std::size_t offsets_at = numbers_at + number_count * number_width;
  const std::size_t table_at = offsets_at + string_count * 2;
  // The first test keeps the subtraction from wrapping. Numbers and offsets lie before the table,
  // so this one check also covers the later reads from them. Bytes after the table are allowed and
  // ignored.
  if (table_at > bytes.size() || table_size > bytes.size() - table_at) return std::nullopt;
  const std::string_view table = bytes.substr(table_at, table_size);

  terminal_description description;
  // A file may stop its number section early; a capability past the end of it is simply absent.
  if (max_colors_index < number_count) {
    const long colors =
        number_at(bytes, numbers_at + max_colors_index * number_width, number_width);
    // Negative values mark an absent (-1) or cancelled (-2) number, so max_colours stays empty for
    // them.
    if (colors >= 0) description.max_colours = colors;
  }
  // Offsets count from the start of the string table. A capability that is past the section, has a
  // negative or too large offset, or lacks a terminating zero within the table comes back empty,
  // and the rest of the description still counts.
  auto string_capability = [&](std::size_t index) -> std::optional<std::string> {
    if (index >= string_count) return std::nullopt;
    const long offset = number_at(bytes, offsets_at + index * 2, 2);
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
    const std::string_view rest = table.substr(static_cast<std::size_t>(offset));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, end));
  };
  description.exit_attributes = string_capability(exit_attributes_index);
  description.set_foreground = string_capability(set_foreground_index);
  description.set_background = string_capability(set_background_index);
  return description;
}

std::vector<std::string> terminfo_directories(const os::variable_lookup& lookup) {
  static constexpr std::array<std::string_view, 3> defaults = {"/etc/terminfo", "/lib/terminfo",
                                                               "/usr/share/terminfo"};
  std::vector<std::string> directories;
  if (auto own = lookup("TERMINFO"); own && !own->empty()) directories.push_back(*own);
  if (auto home = lookup("HOME"); home && !home->empty())
    directories.push_back(os::join_path(*home, ".terminfo"));
  // A variable that is set but empty still goes through the loop once, as one empty entry, and so
  // adds the defaults.
  if (auto listed = lookup("TERMINFO_DIRS")) {
    // Windows paths hold drive colons, so there the entries are separated by semicolons.
    const char separator = os::path_separator == '\\' ? ';' : ':';
    std::string_view rest = *listed;
    for (;;) {
      const std::size_t end = rest.find(separator);
      const std::string_view entry = rest.substr(0, end);
      if (entry.empty())
        directories.insert(directories.end(), defaults.begin(), defaults.end());
      else
        directories.emplace_back(entry);
      // Leaving only after the entry is added makes a trailing separator count: "a:" gives "a" and
      // then the defaults for the empty entry after it.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  directories.insert(directories.end(), defaults.begin(), defaults.end());
  return directories;
}

std::optional<terminal_description> find_terminal_description(std::string_view terminal_name,
                                                              const os::variable_lookup& lookup) {
  // The name becomes the last part of a path, so a separator or a dot name would lead the lookup
  // out of the folder being searched.
  if (terminal_name.empty() || terminal_name.find_first_of("/\\") != std::string_view::npos ||
      terminal_name == "." || terminal_name == "..")
    return std::nullopt;
  static constexpr char hex_digits[] = "0123456789abcdef";
  // Going through unsigned char keeps the shift and mask within 0 to 15 for bytes above 0x7F too.
  // For "xterm" the first byte is 0x78, so the folders tried are "x" and "78".
  const auto first = static_cast<unsigned char>(terminal_name.front());
  const std::string letter_folder(1, terminal_name.front());
  const std::string hex_folder = {hex_digits[first >> 4], hex_digits[first & 0x0F]};
  for (const std::string& directory : terminfo_directories(lookup)) {
    // Both layouts are tried in one directory before the next directory, so an earlier directory
    // wins whatever layout it uses.
    for (const std::string& folder : {letter_folder, hex_folder}) {
      const std::string path = os::join_path(os::join_path(directory, folder), terminal_name);
      if (!os::is_regular_file(path)) continue;
      // One byte past the limit tells a file that is too large without reading it whole.
      os::result<std::string> bytes = os::read_file_prefix(path, extended_size_limit + 1);
      // A file that cannot be read lets the search go on, whereas one that is read but does not
      // parse ends it with nothing.
      if (!bytes) continue;
      // The first description found decides, as it would for any other program.
      return parse_terminal_description(*bytes);
    }
  }
  return std::nullopt;
}

namespace {

// A width or precision beyond this many columns is taken as this many.
constexpr std::size_t widest_field = 256;
// An evaluation whose output grows past this is abandoned: no terminal needs that much.
constexpr std::size_t longest_output = 4096;

// Arithmetic of the language: two's complement that wraps instead of overflowing.
long wrapping_add(long left, long right) {
  // Signed overflow is undefined in C++, while unsigned arithmetic wraps, so the work is done on
  // unsigned values and converted back.
  return static_cast<long>(static_cast<unsigned long>(left) + static_cast<unsigned long>(right));
}
long wrapping_subtract(long left, long right) {
  return static_cast<long>(static_cast<unsigned long>(left) - static_cast<unsigned long>(right));
}
long wrapping_multiply(long left, long right) {
  return static_cast<long>(static_cast<unsigned long>(left) * static_cast<unsigned long>(right));
}

/// Evaluates one capability string.
class capability_evaluator {
 public:
  // The evaluator only views the capability, so the string must outlive it. Parameters past the
  // ninth are ignored and those not given stay 0.
  capability_evaluator(std::string_view capability, std::span<const long> parameters)
      : input_(capability) {
    for (std::size_t i = 0; i < parameters.size() && i < parameters_.size(); ++i)
      parameters_[i] = parameters[i];
  }

  // Works for one run only, since it leaves at_ at the end and moves output_ out. Each pass
  // consumes at least one character and nothing jumps backwards, so it ends for any input. A lone
  // '%' at the very end is dropped.
  std::string run() {
    while (at_ < input_.size()) {
      const char c = input_[at_++];
      if (c != '%') {
        output_ += c;
      } else if (at_ < input_.size()) {
        step(input_[at_++]);
      }
      // Checking after each step is enough because one step adds a bounded amount: widths and
      // precisions are capped in read_digits.
      if (output_.size() > longest_output) return {};
    }
    return std::move(output_);
  }

 private:
  // Runs the operation whose code follows a '%'; at_ already points past that code. Operations
  // take their operands from the stack and leave results there.
  void step(char code) {
    switch (code) {
      case '%':
        output_ += '%';
        return;
      case 'c':
        output_ += static_cast<char>(pop_number());
        return;
      case 's':
        output_ += pop_text();
        return;
      case 'l':
        push(static_cast<long>(pop_text().size()));
        return;
      case 'p':
        // Without a digit from 1 to 9 nothing is pushed, and the character stays in the input to
        // be printed as ordinary text.
        if (at_ < input_.size() && input_[at_] >= '1' && input_[at_] <= '9')
          push(parameters_[static_cast<std::size_t>(input_[at_++] - '1')]);
        return;
      case 'P':
        if (at_ < input_.size()) {
          // The value is popped before the name is looked at, so an unknown variable name still
          // uses it up.
          const long value = pop_number();
          if (long* variable = variable_named(input_[at_++])) *variable = value;
        }
        return;
      case 'g':
        if (at_ < input_.size()) {
          if (long* variable = variable_named(input_[at_++])) push(*variable);
        }
        return;
      case '\'':
        if (at_ < input_.size()) push(static_cast<unsigned char>(input_[at_++]));
        if (at_ < input_.size() && input_[at_] == '\'') ++at_;
        return;
      case '{':
        push(read_constant());
        return;
      case 'i':
        // Changes the stored parameters, so only a %p1 or %p2 that comes later sees the increase:
        // cursor position 2, 3 prints as 3;4.
        parameters_[0] = wrapping_add(parameters_[0], 1);
        parameters_[1] = wrapping_add(parameters_[1], 1);
        return;
      case '!':
        push(pop_number() == 0 ? 1 : 0);
        return;
      case '~':
        push(~pop_number());
        return;
      case '?':
      // These marks do nothing when run; only skip_branch looks at them, to find where a
      // conditional ends.
      case ';':
        return;
      case 't':
        // On a false condition, reading resumes just past the matching "%e", so a further
        // condition there works as an else-if.
        if (pop_number() == 0) skip_branch(true);
        return;
      case 'e':
        // Running into "%e" means a then-part has just finished, so the remaining alternatives are
        // skipped.
        skip_branch(false);
        return;
      default:
        break;
    }
    if (std::string_view("+-*/m&|^=<>AO").find(code) != std::string_view::npos) {
      // The right operand was pushed last and comes off first: "%{7}%{2}%-" gives 5, not -5.
      const long right = pop_number();
      const long left = pop_number();
      push(binary(code, left, right));
      return;
    }
    // The character is the start of a format such as "02d", so it is given back for formatted to
    // read. A '-' or '+' never gets here, having been taken as an operator above; as flags they
    // need a ':' before them.
    --at_;
    formatted();
  }

  static long binary(char code, long left, long right) {
    switch (code) {
      case '+':
        return wrapping_add(left, right);
      case '-':
        return wrapping_subtract(left, right);
      case '*':
        return wrapping_multiply(left, right);
      // Division by zero gives 0; by -1 it is a negation, which wraps for the smallest value.
      case '/':
        if (right == -1) return wrapping_subtract(0, left);
        return right == 0 ? 0 : left / right;
      case 'm':
        // Any remainder by -1 is 0; answering without dividing avoids the overflow that the
        // smallest value would cause.
        return right == 0 || right == -1 ? 0 : left % right;
      case '&':
        return left & right;
      case '|':
        return left | right;
      case '^':
        return left ^ right;
      case '=':
        return left == right ? 1 : 0;
      case '<':
        return left < right ? 1 : 0;
      case '>':
        return left > right ? 1 : 0;
      case 'A':
        return left != 0 && right != 0 ? 1 : 0;
      default:
        return left != 0 || right != 0 ? 1 : 0;  // 'O'
    }
  }

  /// Skips the rest of a branch: to the matching "%e" or "%;" after a false condition,
  /// or to the matching "%;" after a finished then-part.
  void skip_branch(bool else_ends_it) {
    // Counts the conditionals opened inside the skipped part, so that their "%e" and "%;" do not
    // end the skip.
    int depth = 0;
    while (at_ < input_.size()) {
      if (input_[at_++] != '%' || at_ >= input_.size()) continue;
      // Taking the character after '%' along with it keeps "%%e" from being read as an else.
      const char code = input_[at_++];
      if (code == '?') {
        ++depth;
      } else if (code == ';') {
        if (depth == 0) return;
        --depth;
      } else if (code == 'e' && depth == 0 && else_ends_it) {
        return;
      } else if (code == '\'' && at_ < input_.size()) {
        at_ += 2;  // a character constant may hold any character
      }
    }
  }

  /// A decimal constant; one too large for a number wraps.
  long read_constant() {
    long value = 0;
    const bool negative = at_ < input_.size() && input_[at_] == '-';
    if (negative) ++at_;
    while (at_ < input_.size() && input_[at_] >= '0' && input_[at_] <= '9')
      value = wrapping_add(wrapping_multiply(value, 10), input_[at_++] - '0');
    // When something other than '}' stops the digits, it stays in the input and is treated as what
    // comes next.
    if (at_ < input_.size() && input_[at_] == '}') ++at_;
    return negative ? wrapping_subtract(0, value) : value;
  }

  /// The variable `name` names: a-z the dynamic ones, A-Z the static ones; null for any
  /// other character.
  long* variable_named(char name) {
    if (name >= 'a' && name <= 'z') return &dynamic_[static_cast<std::size_t>(name - 'a')];
    if (name >= 'A' && name <= 'Z') return &static_[static_cast<std::size_t>(name - 'A')];
    return nullptr;
  }

  /// %[[:]flags][width[.precision]][doxXs]
  void formatted() {
    if (at_ < input_.size() && input_[at_] == ':') ++at_;
    bool left_align = false, plus = false, space = false, alternate = false, zero_fill = false;
    for (; at_ < input_.size() &&
           std::string_view("-+ #0").find(input_[at_]) != std::string_view::npos;
         ++at_) {
      const char flag = input_[at_];
      left_align |= flag == '-';
      plus |= flag == '+';
      space |= flag == ' ';
      alternate |= flag == '#';
      zero_fill |= flag == '0';
    }
    // Leading zeros were already taken as flags, so "%02d" means zero fill with width 2.
    const std::size_t width = read_digits();
    std::optional<std::size_t> precision;
    if (at_ < input_.size() && input_[at_] == '.') {
      ++at_;
      precision = read_digits();
    }
    if (at_ >= input_.size()) return;
    const char conversion = input_[at_++];
    std::string body;
    std::string sign;
    if (conversion == 's') {
      body = pop_text();
      if (precision && body.size() > *precision) body.resize(*precision);
      zero_fill = false;
    } else if (std::string_view("doxX").find(conversion) != std::string_view::npos) {
      const long value = pop_number();
      // %d shows the magnitude after a sign; the others show the bits of two's complement.
      unsigned long magnitude = static_cast<unsigned long>(value);
      // Negating as unsigned also works for the smallest value, whose magnitude does not fit in a
      // long.
      if (conversion == 'd' && value < 0) magnitude = 0UL - magnitude;
      const unsigned base = conversion == 'd' ? 10 : conversion == 'o' ? 8 : 16;
      const char* digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      do {
        // Digits come out lowest first and so go in at the front: 11 in octal yields 3, then 1,
        // giving "13".
        body.insert(body.begin(), digits[magnitude % base]);
        magnitude /= base;
      } while (magnitude != 0);
      if (precision) {
        // As in printf, a zero with precision 0 shows no digits, and a given precision turns zero
        // fill off.
        if (*precision == 0 && value == 0) body.clear();
        if (body.size() < *precision) body.insert(0, *precision - body.size(), '0');
        zero_fill = false;
      }
      if (conversion == 'd') {
        sign = value < 0 ? "-" : plus ? "+" : space ? " " : "";
      } else if (alternate && value != 0) {
        if (conversion == 'o' && body.front() != '0') body.insert(0, "0");
        // The prefix is kept in sign so that zero fill lands between it and the digits.
        if (conversion != 'o') sign = conversion == 'x' ? "0x" : "0X";
      }
    } else {
      return;  // not a conversion this language knows: dropped
    }
    const std::size_t length = sign.size() + body.size();
    const std::string padding(width > length ? width - length : 0,
                              zero_fill && !left_align ? '0' : ' ');
    if (left_align)
      output_ += sign + body + padding;
    else if (zero_fill)
      output_ += sign + padding + body;
    else
      output_ += padding + sign + body;
  }

  /// A width or precision, capped at widest_field.
  std::size_t read_digits() {
    // Capping after each digit keeps the value at 256 or less, so the next step cannot overflow
    // however many digits follow: 300 goes 3, 30, 256.
    std::size_t value = 0;
    while (at_ < input_.size() && input_[at_] >= '0' && input_[at_] <= '9')
      value = std::min(value * 10 + static_cast<std::size_t>(input_[at_++] - '0'), widest_field);
    return value;
  }

  void push(long number) { stack_.push_back(number); }

  // An empty stack gives 0, so a program that pops too much carries on instead of failing.
  long pop_number() {
    if (stack_.empty()) return 0;
    const long top = stack_.back();
    stack_.pop_back();
    return top;
  }

  /// Every value on the stack is a number: as text, its decimal digits; an empty stack gives
  /// the empty string.
  std::string pop_text() { return stack_.empty() ? std::string() : std::to_string(pop_number()); }

  std::string_view input_;
  std::size_t at_ = 0;
  std::string output_;
  std::array<long, 9> parameters_{};
  // Both sets of variables start at 0 and last for a single evaluation, as the evaluator is built
  // anew each time.
  std::array<long, 26> dynamic_{};
  std::array<long, 26> static_{};
  std::vector<long> stack_;
};

}  // namespace

std::string evaluate_capability(std::string_view capability, std::span<const long> parameters) {
  return capability_evaluator(capability, parameters).run();
}

}  // namespace docket
