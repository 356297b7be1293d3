// The command line: a switch ("/" or "-", then A or R in either case; the
// rest of it does not count) and a name. Anything else does nothing.
#include "namelist/name_list.h"
#include "platform/process.h"

namespace namelist {
namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string ListNameOf(std::string_view argument) {
  std::string name(argument.substr(0, NameLength));
  for (char& c : name) c = UpperAscii(c);
  return name;
}

void RunNameListTool() {
  if (platform::ParamCount() < 2) return;
  std::string option = platform::ParamStr(1);
  std::string name = ListNameOf(platform::ParamStr(2));
  if (option.size() < 2 || (option[0] != '/' && option[0] != '-')) return;
  switch (UpperAscii(option[1])) {
    case 'A':
      AddName(name);
      break;
    case 'R':
      RemoveName(name);
      break;
    default:
      break;
  }
}

}  // namespace namelist
