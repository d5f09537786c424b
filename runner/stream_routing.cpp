// Sends text written to std::cout, std::cerr and std::clog through the printing facility,
// so that it is captured like everything else a case prints.

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

#include "runner/capture.h"

namespace docket {

namespace {

/// An unbuffered stream buffer that hands every piece it receives to print_out or print_err.
/// It keeps no state of its own, so any number of threads may write through it at once.
class printing_streambuf : public std::streambuf {
 public:
  explicit printing_streambuf(bool to_error) : to_error_(to_error) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char character = traits_type::to_char_type(c);
    print(std::string_view(&character, 1));
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > 0) print(std::string_view(text, static_cast<std::size_t>(count)));
    return count;
  }

  int sync() override { return 0; }

 private:
  void print(std::string_view text) const {
    if (to_error_) {
      print_err(text);
    } else {
      print_out(text);
    }
  }

  bool to_error_;
};

}  // namespace

void route_standard_streams() {
  static std::once_flag routed;
  std::call_once(routed, [] {
    // Never destroyed: the standard streams may be flushed after static destruction.
    auto* output = new printing_streambuf(false);
    auto* error = new printing_streambuf(true);
    std::cout.flush();
    std::cout.rdbuf(output);
    std::cerr.rdbuf(error);
    std::clog.rdbuf(error);
  });
}

}  // namespace docket
