#include "arguments.h"

#include <algorithm>
#include <string>

#include "jobs.h"
#include "option_parser.h"

namespace corvzip {

const char* const UsageText =
    "Usage: corvzip list|test|extract ARCHIVE... [MASK...] [options]\n"
    "       corvzip comment ARCHIVE...                 (or corvzip -z ARCHIVE...)\n"
    "       corvzip create ARCHIVE FILE... [options]   (corvzip create --help)\n"
    "\n"
    "Lists, tests or extracts the members of a ZIP archive of the DOS years or\n"
    "later: stored, shrunk, reduced, imploded and deflated members, those of\n"
    "later tools (bzip2, LZMA, xz, Zstandard), encrypted with the traditional\n"
    "PKWARE scheme or WinZip AES, and self-extracting archives.\n"
    "\n"
    "  list     show each member's size, method (with '*' when encrypted),\n"
    "           compressed size, date, time, CRC-32 and name, a total line,\n"
    "           and the archive comment, decoded and escaped as names are\n"
    "  test     decode every selected member and check its size and CRC-32; no\n"
    "           file is written\n"
    "  extract  write the selected members into DIR with their dates and times\n"
    "  comment  show the archive comment alone: its bytes as stored to a pipe\n"
    "           or a file, decoded and escaped on a terminal\n"
    "\n"
    "  ARCHIVE...       the first word after the command is an archive, and so is\n"
    "                   each word after it while it names an existing file that\n"
    "                   is a ZIP archive by its content (a local header at its\n"
    "                   start or an end record near its end) or by its name\n"
    "                   (.ZIP in any case), or a pipe; from the first word that\n"
    "                   does not, all are masks. So 'corvzip test *.ZIP' tests\n"
    "                   every archive, 'corvzip test A.ZIP *.TXT' the members of\n"
    "                   A.ZIP that *.TXT selects. '-' is standard input; an\n"
    "                   archive from a pipe is copied to an unnamed temporary\n"
    "                   file in TMPDIR first. With several archives, each is\n"
    "                   named before its lines, messages name it too, one line\n"
    "                   sums up, and the exit code is the worst of them\n"
    "  MASK             DOS file-name masks such as *.TXT or READ?.*; '*' fills\n"
    "                   the rest of the name or extension. A mask without a dot\n"
    "                   matches names without an extension. A mask without a\n"
    "                   directory is compared with the last part of each name\n"
    "                   (C.TXT selects DIR/C.TXT), one with directories with the\n"
    "                   whole name. Without masks every member is selected.\n"
    "  -p, --stdout     extract: the members' bytes to standard output, one after\n"
    "                   the other in archive order, nothing else there (messages\n"
    "                   go to standard error); -p alone is extract -p\n"
    "  -x MASK..., --exclude MASK\n"
    "                   leave out the members MASK selects (a mask as above);\n"
    "                   the words after -x MASK that hold a wildcard are more\n"
    "                   -x masks, as for unzip; or give -x again\n"
    "  -d DIR           extract into DIR (made when missing; default: the\n"
    "                   current directory)\n"
    "  --keep-paths     keep the members' directories and create them; names\n"
    "                   that would lead outside DIR are refused\n"
    "  --overwrite      replace files that were there before (never a file\n"
    "                   another member of the same run wrote)\n"
    "  --skip-existing  pass over members whose file is there already\n"
    "  --raw-names      write host names with the stored bytes instead of their\n"
    "                   UTF-8 form (names are shown decoded and escaped anyway)\n"
    "  --password PASS  the password of encrypted members; other users of the\n"
    "                   machine can see it in the process list. Without it,\n"
    "                   corvzip asks on the terminal, without echo\n"
    "  --salvage        test, extract: find the members by their local headers\n"
    "                   where the central directory is missing, damaged or\n"
    "                   wrong (a cut download, a front cut off, archives glued\n"
    "                   together), repair what a text-mode transfer did to\n"
    "                   them where their CRC-32 confirms it, and say what was\n"
    "                   found, recovered, repaired and lost\n"
    "  --keep-damaged   extract: keep the bytes decoded so far of a member whose\n"
    "                   CRC-32 or data fail, with a warning (exit code 1)\n"
    "  --json           one JSON object a line instead of the lines for people:\n"
    "                   list: the archive's record, then one per member; test and\n"
    "                   extract: one result per member (ok, or the failure in\n"
    "                   words and as a code), then the counts\n"
    "  -j, --jobs N     decode members in N threads at once (1 to 64; default:\n"
    "                   one per processor, at most 4), a bzip2 member's blocks\n"
    "                   too when it is decoded alone; with several archives\n"
    "                   (but for extract) the threads take the archives; the\n"
    "                   lines and the totals are those of one at a time\n"
    "  --ppmd-memory MiB  the most memory a PPMd member may ask for (1 to 256;\n"
    "                   default 256); a member asking for more fails\n"
    "  -v, --verbose    list: under each member's line the share saved, the\n"
    "                   version and host that made it, the version needed, its\n"
    "                   flags and attributes, and its comment; test and\n"
    "                   extract: failures also show the engine's status code\n"
    "  -z               the comment command\n"
    "  -q, --quiet      no progress line and no line per member\n"
    "  --version        show the version\n"
    "  -h, --help       show this text\n"
    "  --               what follows is archives and masks, not options\n"
    "\n"
    "Options may stand before the command or anywhere after it. Short ones\n"
    "may be bundled ('-qv') and take their value attached ('-j2', '-dDIR'); a\n"
    "long one takes its value after '=' as well ('--jobs=2', '--password=').\n"
    "\n"
    "Names are read as code page 437, as DOS wrote them, or as UTF-8 when the\n"
    "member says so, a Unix or macOS tool wrote it, or a Unicode path field\n"
    "gives it; control characters are shown escaped (^[ for ESC) and refused\n"
    "in host names. Times from the extra fields of later tools win over the\n"
    "DOS date and time; Unix modes are kept without set-ID bits, under the\n"
    "umask; symbolic links are made last, and only when they lead to a place\n"
    "inside DIR. Existing files are kept unless --overwrite. A split or\n"
    "spanned archive (X.z01, X.z02, ..., X.zip) is read by its last part with\n"
    "the others beside it.\n"
    "\n"
    "Exit code: 0 when every member succeeded, 1 when any member failed (or\n"
    "the masks select none), 2 when an archive cannot be read or the arguments\n"
    "are wrong.\n";

namespace {

bool ParseJobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  jobs = unsigned(std::stoul(text));
  return jobs >= 1 && jobs <= MaxJobs;
}

bool ParseMiB(const std::string& text, unsigned& mib) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  mib = unsigned(std::stoul(text));
  return mib >= 1 && mib <= 256;
}

constexpr ValueNeed Needs[] = {
    {"-d", "a directory"},
    {"--password", "the password"},
    {"-j", "a number from 1 to 64"},
    {"--jobs", "a number from 1 to 64"},
    {"--ppmd-memory", "a number of MiB from 1 to 256"},
    {"-x", "a mask"},
    {"--exclude", "a mask"},
};

// The options of list, test and extract, which may stand before the command
// or anywhere after it (its words fall through to these). Which command
// takes which is checked once they are read.
struct ReadOptions {
  bool Help = false;
  bool Version = false;
  bool Comment = false;  // -z: the comment command
  bool Stdout = false;   // -p, --stdout; -p alone is extract -p
  std::string OutputDir;
  std::string Password;
  std::string Jobs;
  std::string PpmdMemory;
  CLI::Option* Dir = nullptr;
  CLI::Option* PasswordGiven = nullptr;
  CLI::Option* JobsGiven = nullptr;
  CLI::Option* PpmdMemoryGiven = nullptr;
};

void AddReadOptions(CLI::App& app, ReadOptions& o, Arguments& a) {
  app.add_flag("-h,--help", o.Help);
  app.add_flag("--version", o.Version);
  app.add_flag("-z", o.Comment);
  app.add_flag("-p,--stdout", o.Stdout);
  app.add_option("-x,--exclude", a.Excludes)
      ->type_size(1)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  o.Dir = app.add_option("-d", o.OutputDir);
  app.add_flag("--keep-paths", a.KeepPaths);
  app.add_flag("--overwrite", a.Overwrite);
  app.add_flag("--skip-existing", a.SkipExisting);
  app.add_flag("--raw-names", a.RawNames);
  app.add_flag("--salvage", a.Salvage);
  app.add_flag("--keep-damaged", a.KeepDamaged);
  app.add_flag("--json", a.Json);
  app.add_flag("-v,--verbose", a.Verbose);
  app.add_flag("-q,--quiet", a.Quiet);
  o.PasswordGiven = app.add_option("--password", o.Password);
  o.JobsGiven = app.add_option("-j,--jobs", o.Jobs);
  o.PpmdMemoryGiven = app.add_option("--ppmd-memory", o.PpmdMemory);
}

// What the options read say about each other and about the command.
bool CheckReadOptions(Arguments& parsed, std::string& error) {
  const bool extract = parsed.Action == Command::Extract;
  if ((parsed.Overwrite || parsed.SkipExisting || parsed.RawNames) && !extract) {
    error = "--overwrite, --skip-existing and --raw-names apply to extract only";
    return false;
  }
  if (parsed.ToStdout && (!parsed.OutputDir.empty() || parsed.Overwrite || parsed.SkipExisting ||
                          parsed.RawNames || parsed.Json)) {
    error =
        "--stdout writes no files: -d, --overwrite, --skip-existing, --raw-names and --json "
        "do not go with it";
    return false;
  }
  if (parsed.Overwrite && parsed.SkipExisting) {
    error = "--overwrite and --skip-existing exclude each other";
    return false;
  }
  const bool decoding = parsed.Action == Command::Test || extract;
  if (parsed.KeepPaths && !decoding) {
    error = "--keep-paths applies to test and extract only";
    return false;
  }
  if (parsed.Json && parsed.Action == Command::Comment) {
    error = "--json applies to list, test and extract";
    return false;
  }
  if (parsed.Jobs != 0 && !decoding) {
    error = "--jobs applies to test and extract only";
    return false;
  }
  if (parsed.Salvage && !decoding) {
    error = "--salvage applies to test and extract only";
    return false;
  }
  if (parsed.KeepDamaged && !extract) {
    error = "--keep-damaged applies to extract only";
    return false;
  }
  if (parsed.Password && !decoding) {
    error = "--password applies to test and extract only";
    return false;
  }
  return true;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Arguments& parsed, std::string& error) {
  parsed = Arguments{};
  CLI::App app;
  SetUpApp(app);
  app.require_subcommand(0, 1);  // after the command, its name is a word like any other
  ReadOptions o;
  AddReadOptions(app, o, parsed);
  struct Subcommand {
    const char* Name;
    Command Action;
  };
  constexpr Subcommand Commands[] = {{"list", Command::List},
                                     {"test", Command::Test},
                                     {"extract", Command::Extract},
                                     {"comment", Command::Comment}};
  std::vector<std::string> words;
  std::vector<std::string> before;  // words before any command: -z's, or a wrong command
  app.add_option("before", before);
  for (const Subcommand& c : Commands) {
    CLI::App* sub = app.add_subcommand(c.Name);
    sub->set_help_flag();
    sub->fallthrough();
    sub->add_option("words", words);
  }
  // create has options of its own: its words go to ParseCreateArguments,
  // with any given before it.
  CLI::App* create = app.add_subcommand("create");
  create->set_help_flag();
  create->prefix_command();

  // What follows "--" is the command's words, taken here: CLI11 hands the
  // words after a subcommand's "--" back to the top, as options.
  std::vector<std::string> options = PreparedArguments(ExcludesSpelledOut(args));
  const auto end = std::find(options.begin(), options.end(), "--");
  const bool ended = end != options.end();
  const std::vector<std::string> after(ended ? end + 1 : end, options.end());
  options.erase(end, options.end());
  const bool read = ParseWithApp(app, options, Needs, error);
  if (create->parsed()) {
    const size_t at = options.size() - create->remaining_size() - 1;
    if (at >= options.size() || options[at] != "create") {
      error = "cannot tell the options of create from the others";
      return false;
    }
    parsed.Action = Command::Create;
    parsed.CreateWords = options;
    parsed.CreateWords.erase(parsed.CreateWords.begin() + std::ptrdiff_t(at));
    if (ended) parsed.CreateWords.emplace_back("--");
    parsed.CreateWords.insert(parsed.CreateWords.end(), after.begin(), after.end());
    return true;
  }
  if (o.Help) {
    parsed.Action = Command::Help;
    return true;
  }
  if (!read) return false;
  if (o.Version) {
    parsed.Action = Command::Version;
    return true;
  }
  const auto chosen = app.get_subcommands();
  const bool alone = o.Comment || o.Stdout;  // -z and -p stand for their commands
  if (!before.empty() && (!alone || !chosen.empty())) {
    error = "unknown command '" + before[0] + "'";
    return false;
  }
  if (chosen.empty()) {
    if (!alone) {
      error = "no command given";
      return false;
    }
    parsed.Action = o.Comment ? Command::Comment : Command::Extract;
    words = std::move(before);
  }
  for (const Subcommand& c : Commands)
    if (!chosen.empty() && chosen[0]->get_name() == c.Name) parsed.Action = c.Action;
  if (o.Comment && parsed.Action != Command::Comment) {
    error = "-z is the comment command; give it alone";
    return false;
  }
  if (o.Stdout && parsed.Action != Command::Extract) {
    error = "-p and --stdout apply to extract only";
    return false;
  }
  parsed.ToStdout = o.Stdout;
  words.insert(words.end(), after.begin(), after.end());
  if (words.empty() || words[0].empty()) {
    error = "no archive given";
    return false;
  }
  parsed.Archive = words[0];
  parsed.Masks.assign(words.begin() + 1, words.end());
  if (parsed.Action == Command::Comment && !parsed.Excludes.empty()) {
    error = "comment takes archives alone, no masks";
    return false;
  }
  if (o.Dir->count() > 0) {
    if (o.OutputDir.empty()) {
      error = "-d needs a directory";
      return false;
    }
    if (parsed.Action != Command::Extract) {
      error = "-d applies to extract only";
      return false;
    }
    parsed.OutputDir = o.OutputDir;
  }
  if (o.JobsGiven->count() > 0 && !ParseJobs(o.Jobs, parsed.Jobs)) {
    error = "--jobs needs a number from 1 to " + std::to_string(MaxJobs);
    return false;
  }
  if (o.PpmdMemoryGiven->count() > 0) {
    if (!ParseMiB(o.PpmdMemory, parsed.PpmdMemoryMiB)) {
      error = "--ppmd-memory needs a number of MiB from 1 to 256";
      return false;
    }
    if (parsed.Action != Command::Test && parsed.Action != Command::Extract) {
      error = "--ppmd-memory applies to test and extract only";
      return false;
    }
  }
  if (o.PasswordGiven->count() > 0) parsed.Password = o.Password;
  return CheckReadOptions(parsed, error);
}

}  // namespace corvzip
