/*
 * Turns the argument list into an Options value, a help request or a one-line reason for refusal.
 * Options with values go through a table of handlers that each check their text and write one
 * field; bare flags go through a table of bool pointers. Both tables hold references into the
 * local options, so they live only for one call. The default mask and the checks that involve
 * address and mask together run after the whole list is read, so option order does not matter.
 */
#include "tools/printer-sim/options.h"

#include <charconv>
#include <functional>
#include <map>
#include <type_traits>

namespace printersim {
namespace {

std::optional<uint64_t> ParseCount(const std::string& text, uint64_t low, uint64_t high) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign or space and ptr != end rejects trailing text, so "80mm" and "+80"
  // fail; a number too large for uint64_t sets ec rather than wrapping.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: printer-sim [OPTION...]
A virtual black-mark ticket printer. It listens on TCP 9100 (raw print channel), TCP 4000 (status, ESC v)
and UDP 3000 (identity query "BG", also by subnet broadcast), and optionally on a pseudo-terminal, and
tells on standard output, one line each, what it was sent. It answers no host outside its own subnet.

  --address A          the printer's IPv4 address (default 127.0.0.1; it must be an address of this host)
  --mask M             its subnet mask (default 255.0.0.0 for 127.x.x.x, else 255.255.255.0)
  --maker TEXT         maker name in the identity reply (default "Markwise Sim")
  --serial-number TEXT serial number in the identity reply (default "SIM-0001")
  --reply-form FORM    identity reply as "text" (ID:MFC:..;SN:..;IP:..;) or "record" (fixed offsets)
  --serial             also take commands on a pseudo-terminal; its path is printed at start
  --serial-link PATH   make PATH a symbolic link to that pseudo-terminal (implies --serial)
  --tickets DIR        draw each ticket, from one cut to the next, as DIR/ticket-NNNN.png
  --paper-width MM     paper width, 40..120 (default 80)
  --ticket-pitch MM    distance from one black mark to the next, 10..1000 (default 100)
  --px-per-mm N        picture scale, 1..12 (default 8)
  --read-rate N        read the print channel at N bytes a second, through a small receive buffer
  --drop-after N       close each print connection after its first N bytes
  --refuse             do not listen on TCP 9100, so print connections are refused
  --silent-status      take status requests without answering
  --silent-identity    take identity queries without answering
  --paper-end          report paper end in the status byte (0x0C; 0x00 means paper present)
  --help               show this text

"ready" is printed once every endpoint is open. SIGINT or SIGTERM stops the printer.
)";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  Options options;
  bool maskGiven = false;
  const uint64_t kNoLimit = UINT64_MAX;

  using Handler = std::function<std::optional<std::string>(const std::string&)>;
  // Returns a handler bound to one field; the cast converts to the field's own type (int or
  // uint64_t), and the bounds given for int fields stay within 1000.
  auto count = [](auto& field, uint64_t low, uint64_t high) -> Handler {
    return [&field, low, high](const std::string& value) -> std::optional<std::string> {
      const auto n = ParseCount(value, low, high);
      if (!n) return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
      field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
      return std::nullopt;
    };
  };
  auto identity = [](std::string& field) -> Handler {
    return [&field](const std::string& value) -> std::optional<std::string> {
      if (!IsIdentityText(value)) return "printable ASCII without ';', at most 31 characters";
      field = value;
      return std::nullopt;
    };
  };
  // Each handler returns nothing on success or the wording of what it wanted, which the loop turns
  // into a line such as: --paper-width takes a whole number from 40 to 120, not "30".
  const std::map<std::string, Handler> withValue = {
      {"--address",
       [&](const std::string& v) -> std::optional<std::string> {
         const auto a = ParseIpv4(v);
         if (!a) return "a dotted IPv4 address";
         options.address = *a;
         return std::nullopt;
       }},
      {"--mask",
       [&](const std::string& v) -> std::optional<std::string> {
         const auto m = ParseIpv4(v);
         if (!m || !IsNetmask(*m)) return "a dotted subnet mask such as 255.255.255.0";
         options.mask = *m;
         maskGiven = true;
         return std::nullopt;
       }},
      {"--maker", identity(options.maker)},
      {"--serial-number", identity(options.serial)},
      {"--reply-form",
       [&](const std::string& v) -> std::optional<std::string> {
         if (v == "text") {
           options.replyForm = ReplyForm::Text;
         } else if (v == "record") {
           options.replyForm = ReplyForm::Record;
         } else {
           return "\"text\" or \"record\"";
         }
         return std::nullopt;
       }},
      {"--serial-link",
       [&](const std::string& v) -> std::optional<std::string> {
         if (v.empty()) return "a path";
         options.serialLink = v;
         // A link needs the pseudo-terminal, so it switches that on whether or not --serial was
         // given.
         options.serialPort = true;
         return std::nullopt;
       }},
      {"--tickets",
       [&](const std::string& v) -> std::optional<std::string> {
         if (v.empty()) return "a folder";
         options.ticketFolder = v;
         return std::nullopt;
       }},
      {"--paper-width", count(options.paperWidthMm, 40, 120)},
      {"--ticket-pitch", count(options.markPitchMm, 10, 1000)},
      {"--px-per-mm", count(options.pixelsPerMm, 1, 12)},
      {"--read-rate", count(options.readRate, 1, kNoLimit)},
      {"--drop-after", count(options.dropAfter, 1, kNoLimit)},
  };
  const std::map<std::string, bool*> flags = {
      {"--serial", &options.serialPort},         {"--refuse", &options.refusePrint},
      {"--silent-status", &options.silentStatus}, {"--silent-identity", &options.silentIdentity},
      {"--paper-end", &options.paperEnd},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only words starting with "--" are split, at the first '=': "--maker=A=B" gives name
    // "--maker" and value "A=B".
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    // Help wins over an error in a later word but not over one in an earlier word, since errors
    // return at once.
    if (name == "--help" || name == "-h") return HelpRequested{};
    // A flag written with "=value" skips this branch and, having no entry among the value options,
    // is reported as unknown.
    if (const auto flag = flags.find(name); flag != flags.end() && !inlineValue) {
      *flag->second = true;
      continue;
    }
    const auto option = withValue.find(name);
    if (option == withValue.end()) return "unknown option " + args[i];
    // The next word is taken as the value even when it starts with "--", so "--maker --serial"
    // sets the maker to "--serial".
    if (!inlineValue && i + 1 >= args.size()) return name + " needs a value";
    const std::string value = inlineValue ? *inlineValue : args[++i];
    if (const auto problem = option->second(value)) return name + " takes " + *problem + ", not \"" + value + "\"";
  }
  if (!maskGiven) options.mask = DefaultMask(options.address);
  // Listening on the wildcard or on a broadcast address would take traffic meant for other hosts.
  if (options.address == 0) return std::string("--address must name one host, not 0.0.0.0");
  if (options.mask != 0xFFFFFFFFu && options.address == BroadcastOf(options.address, options.mask)) {
    return "--address " + FormatIpv4(options.address) + " is the broadcast address of its subnet";
  }
  return options;
}

}  // namespace printersim
