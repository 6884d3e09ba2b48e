// quorix-cli. The commands live in a module beside the program (quorix-cli-commands.so, with Qt), which this
// program loads and runs. One conversion it does on its own before anything is loaded, since that takes
// less time than loading Qt: bin2hex from a binary file to a named Intel HEX file, given with no more than
// its own two options. Whatever it does not take on in full (another command or option, a standard stream,
// a value it does not read as the command does, a file it does not convert, a failed write) goes to the
// module, which then does all of it, its messages included.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/HexRecordWriter.h"

using namespace quorix;

namespace {

constexpr const char* kModuleName = "quorix-cli-commands.so";

struct BinToHex {
  std::string in;
  std::string out;
  std::uint32_t start = 0;
  bool skipBlank = false;
};

// A number as the commands read --start: decimal digits, or 0x and hex digits; empty for anything else
// (a sign, spaces, a value past 32 bits), which the module then reads and answers.
std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A name the commands take for Intel HEX: its last part ends in .hex or .eep, in any case.
bool IsHexFileName(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string suffix(last.substr(dot + 1));
  for (char& c : suffix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return suffix == "hex" || suffix == "eep";
}

// "bin2hex IN OUT" with --start ADDR (or --start=ADDR) and --skip-blank in any place, each at most once.
std::optional<BinToHex> PlainBinToHex(int argc, char** argv) {
  if (argc < 4 || std::string_view(argv[1]) != "bin2hex") return std::nullopt;
  BinToHex job;
  bool started = false;
  int files = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::optional<std::string_view> startValue;
    if (arg == "--skip-blank") {
      if (job.skipBlank) return std::nullopt;
      job.skipBlank = true;
    } else if (arg == "--start" && i + 1 < argc) {
      startValue = argv[++i];
    } else if (arg.substr(0, 8) == "--start=") {
      startValue = arg.substr(8);
    } else if (!arg.empty() && arg[0] != '-' && files < 2) {
      (files++ == 0 ? job.in : job.out) = std::string(arg);
    } else {
      return std::nullopt;
    }
    if (startValue) {
      const std::optional<std::uint32_t> start = ParseAddress(*startValue);
      if (started || !start) return std::nullopt;
      job.start = *start;
      started = true;
    }
  }
  if (files != 2 || !IsHexFileName(job.out)) return std::nullopt;
  return job;
}

// The module beside the program (a build folder), or where the package puts it.
std::string ModulePath() {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  self.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  const std::string beside = folder + kModuleName;
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return folder + QUORIX_CLI_MODULE_DIR "/" + kModuleName;
}

int RunCommands(int argc, char** argv) {
  const std::string module = ModulePath();
  void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  using Main = int (*)(int, char**);
  const auto commands = handle ? reinterpret_cast<Main>(::dlsym(handle, "QuorixCliMain")) : nullptr;
  if (!commands) {
    const char* why = ::dlerror();
    std::fprintf(stderr,
                 "quorix-cli: its commands cannot be loaded: %s\n"
                 "Install QuorixSuite again: the file %s belongs with the program.\n",
                 why ? why : "no entry point", module.c_str());
    return 1;
  }
  return commands(argc, argv);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<BinToHex> job = PlainBinToHex(argc, argv)) {
    try {
      if (ConvertBinaryFileToHex(job->in.c_str(), job->start, job->out.c_str(), job->skipBlank)
              .value_or(false))
        return 0;
    } catch (const FileWriteError&) {
    }
    // Nothing to write, a file not converted here, or a write that failed: the command says what.
  }
  return RunCommands(argc, argv);
}
