#include "create_arguments.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "jobs.h"
#include "option_parser.h"

namespace corvzip {

using zipengine::ImplodeWindow;
using zipengine::LiteralTree;

const char* const CreateUsageText =
    "Usage: corvzip create ARCHIVE FILE... [-r] [--method METHOD]\n"
    "                      [--implode-window 4k|8k] [--literal-tree auto|on|off]\n"
    "                      [--host-names] [--comment TEXT] [--overwrite | -u]\n"
    "                      [-@ [LIST]] [-x MASK] [--date DATE] [-j N] [-q | -v]\n"
    "       corvzip create ARCHIVE -d NAME...\n"
    "\n"
    "Makes a ZIP archive that the installer and the DOS extractors of the time\n"
    "read (version 1.0 members), with each file's date and time.\n"
    "\n"
    "  -r, --recurse      add the files below directories, named by their path\n"
    "                     below the directory, led by its own last part as given\n"
    "  --method METHOD    store, shrink, reduce1 to reduce4, implode, or best (the\n"
    "                     default: per file the smallest, stored when nothing is)\n"
    "  --implode-window   4k or 8k (default: chosen per file)\n"
    "  --literal-tree     code imploded literals with a tree: auto (where it\n"
    "                     pays), on or off\n"
    "  --dos-names        names as DOS holds them: upper case, 8.3; a name that\n"
    "                     cannot be one (one ending in a dot, a device name such\n"
    "                     as CON, NUL, COM1 or LPT1) is an error (the default)\n"
    "  --host-names       names as they are given, '/' between directories\n"
    "  --comment TEXT     the archive comment\n"
    "  --overwrite        replace ARCHIVE when it is there (without it, an\n"
    "                     archive that is there is kept and nothing is made)\n"
    "  -u, --update       keep ARCHIVE's members, copied as they stand; a file\n"
    "                     newer than the member of its name replaces it in its\n"
    "                     place, files of new names are added at the end\n"
    "  -d, --delete       the arguments after ARCHIVE are member names or DOS\n"
    "                     masks (as for extract); the members they select are\n"
    "                     left out, the others copied as they stand\n"
    "  -@ [LIST], --names-from LIST\n"
    "                     add the files LIST names, one a line (LIST '-', or\n"
    "                     -@ without one: standard input), after those given\n"
    "  -x, --exclude MASK leave out the files whose name matches MASK ('*' any\n"
    "                     run, '/' included, '?' one character, any case), as\n"
    "                     given or as made; a MASK without '/' also matches\n"
    "                     the last part. Masks may follow (as for zip: those\n"
    "                     with a wildcard), or give -x again\n"
    "  --date DATE        every member made gets DATE instead of its file's time:\n"
    "                     YYYY-MM-DD [HH:MM[:SS]], or @SECONDS since 1970 (UTC);\n"
    "                     without it, SOURCE_DATE_EPOCH (seconds, UTC) does the\n"
    "                     same. The same files then make the same archive,\n"
    "                     whatever their times, the time zone and the order\n"
    "                     the directories list them in\n"
    "  -j, --jobs N       compress N members side by side (1 to 64; default:\n"
    "                     one per processor, at most 4); the archive is the\n"
    "                     same bytes whatever N\n"
    "  -q, --quiet        no line per member and no total line\n"
    "  -v, --verbose      each member's method, sizes and the share saved\n"
    "  --                 what follows is ARCHIVE and files, not options\n"
    "\n"
    "Options may stand anywhere; --OPTION=VALUE is --OPTION VALUE, and short\n"
    "options may share one dash.\n"
    "\n"
    "Directories are added (with -r) in name order.\n"
    "Member names come from the paths as given, never from where links lead.\n"
    "A symbolic link adds what it points to under its own name: a link to a\n"
    "file that file, a link to a directory (with -r) its files. A link to a\n"
    "directory it is in (a loop), a link to nothing and what is neither a file\n"
    "nor a directory are passed over with a warning.\n"
    "\n"
    "The archive is written beside ARCHIVE and takes its name only when whole:\n"
    "a run that fails leaves ARCHIVE as it was. A symbolic link at ARCHIVE is\n"
    "refused.\n";

bool ParseDosDate(const std::string& text, zipengine::DosStamp& stamp) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = ' ';
  int used = 0;
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &year, &month,
                                 &day, &used, &separator, &hour, &minute, &used, &second, &used);
  if (fields < 3 || size_t(used) != text.size() || fields == 4 || fields == 5) return false;
  if (fields > 3 && separator != ' ' && separator != 'T') return false;
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  stamp = zipengine::DosStampOf(year, month, day, hour, minute, second);
  return true;
}

bool ParseSourceDateEpoch(const std::string& text, zipengine::DosStamp& stamp) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const time_t when = time_t(std::stoll(text));
  std::tm utc{};
  if (gmtime_r(&when, &utc) == nullptr) return false;
  stamp = zipengine::DosStampOf(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                utc.tm_min, utc.tm_sec);
  return true;
}

namespace {

// A word an option takes and the setting it stands for.
template <typename Setting>
struct SettingWord {
  const char* Word;
  Setting Value;
};

// Sets setting to the one that word names; false, leaving it, when word is
// none of them.
template <typename Setting, size_t Count>
bool PickSetting(const std::string& word, const SettingWord<Setting> (&words)[Count],
                 Setting& setting) {
  for (const SettingWord<Setting>& entry : words) {
    if (word == entry.Word) {
      setting = entry.Value;
      return true;
    }
  }
  return false;
}

// Each option's meaning, applied to the values in the order they were given,
// so that a later --dos-names or --host-names wins and lists named by -@ and
// --names-from are read in their order.
bool ApplyCreateOption(const std::string& option, const std::string& v, CreateArguments& a,
                       std::string& error) {
  if (option == "-r") {
    a.Recurse = true;
  } else if (option == "--method") {
    static const char* const Names[] = {"store",   "shrink",  "reduce1", "reduce2",
                                        "reduce3", "reduce4", "implode"};
    bool known = v == "best";
    a.Choice = MethodChoice::Best;
    for (uint16_t m = 0; m <= 6; ++m)
      if (v == Names[m]) {
        a.Choice = MethodChoice::Fixed;
        a.Method = m;
        known = true;
      }
    if (!known) {
      error = "unknown method '" + v + "'";
      return false;
    }
  } else if (option == "--implode-window") {
    static constexpr SettingWord<ImplodeWindow> Windows[] = {
        {"4k", ImplodeWindow::Small}, {"8k", ImplodeWindow::Large}, {"auto", ImplodeWindow::Auto}};
    if (!PickSetting(v, Windows, a.Window)) {
      error = "--implode-window takes 4k, 8k or auto";
      return false;
    }
  } else if (option == "--literal-tree") {
    static constexpr SettingWord<LiteralTree> Trees[] = {
        {"on", LiteralTree::On}, {"off", LiteralTree::Off}, {"auto", LiteralTree::Auto}};
    if (!PickSetting(v, Trees, a.Literals)) {
      error = "--literal-tree takes auto, on or off";
      return false;
    }
  } else if (option == "--dos-names") {
    a.DosNames = true;
  } else if (option == "--host-names") {
    a.DosNames = false;
  } else if (option == "--overwrite") {
    a.Overwrite = true;
  } else if (option == "-u") {
    a.Update = true;
  } else if (option == "-d") {
    a.Delete = true;
  } else if (option == "-@") {
    a.NamesFrom.push_back(v);
  } else if (option == "-x") {
    a.Excludes.push_back(v);
  } else if (option == "-q") {
    a.Quiet = true;
  } else if (option == "-v") {
    a.Verbose = true;
  } else if (option == "--date") {
    zipengine::DosStamp stamp;
    const bool ok = !v.empty() && v[0] == '@' ? ParseSourceDateEpoch(v.substr(1), stamp)
                                              : ParseDosDate(v, stamp);
    if (!ok) {
      error =
          "--date takes YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS (1980 to 2107), or "
          "@SECONDS since 1970";
      return false;
    }
    a.Date = stamp;
  } else if (option == "-j") {
    const bool number =
        !v.empty() && v.size() <= 2 && v.find_first_not_of("0123456789") == std::string::npos;
    a.Jobs = number ? unsigned(std::stoul(v)) : 0;
    if (a.Jobs < 1 || a.Jobs > MaxJobs) {
      error = "--jobs needs a number from 1 to " + std::to_string(MaxJobs);
      return false;
    }
  } else if (option == "--comment") {
    a.Comment = v;
  } else if (option == "-h") {
    a.Help = true;
  }
  return true;
}

}  // namespace

bool ParseCreateArguments(const std::vector<std::string>& args, CreateArguments& a,
                          std::string& error) {
  CLI::App app;
  SetUpApp(app);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Options by the name ApplyCreateOption knows them by; flags and values.
  for (const char* flag : {"-r,--recurse", "--dos-names", "--host-names", "--overwrite",
                           "-u,--update", "-d,--delete", "-q,--quiet", "-v,--verbose", "-h,--help"})
    app.add_flag(flag);
  for (const char* option : {"--method", "--implode-window", "--literal-tree", "-x,--exclude",
                             "--date", "-j,--jobs", "--comment"})
    app.add_option(option)->type_size(1)->expected(1);
  app.add_option("--names-from")->type_size(1)->expected(1);
  // -@ alone, as zip takes it, reads standard input.
  app.add_option("-@")->expected(0, 1)->default_str("-");
  std::vector<std::string> words;
  app.add_option("words", words);

  // Before "--", "-@ --" reads standard input, as -@ before any other
  // option does (CLI11 would take the "--" as the end of -@'s values only).
  std::vector<std::string> prepared = PreparedArguments(ExcludesSpelledOut(args));
  for (size_t i = 0; i + 1 < prepared.size() && prepared[i] != "--"; ++i)
    if (prepared[i] == "-@" && prepared[i + 1] == "--") prepared[i] = "-@-";
  if (!ParseWithApp(app, prepared, {}, error)) return false;

  std::map<const CLI::Option*, size_t> taken;
  for (const CLI::Option* option : app.parse_order()) {
    if (option->get_positional()) continue;
    const std::string name = option->get_name() == "--names-from" ? "-@"
                             : option->get_snames().empty()       ? option->get_name()
                                                                  : "-" + option->get_snames()[0];
    const std::string value = option->results().at(taken[option]++);
    if (!ApplyCreateOption(name, value, a, error)) return false;
  }
  if (!words.empty()) {
    a.Archive = words[0];
    a.Files.assign(words.begin() + 1, words.end());
  }
  if (a.Help) return true;
  if (a.Archive.empty()) {
    error = "no archive given";
    return false;
  }
  if (a.Update && a.Delete) {
    error = "--update and --delete exclude each other";
    return false;
  }
  if (a.Overwrite && (a.Update || a.Delete)) {
    error = "--overwrite replaces the archive, which --update and --delete keep";
    return false;
  }
  if (a.Quiet && a.Verbose) {
    error = "--quiet and --verbose exclude each other";
    return false;
  }
  if (a.Files.empty() && a.NamesFrom.empty()) {
    error = a.Delete ? "no member names given" : "no files given";
    return false;
  }
  if (a.Comment && a.Comment->size() > 0xFFFF) {
    error = "the comment is longer than 65535 bytes";
    return false;
  }
  return true;
}

}  // namespace corvzip
