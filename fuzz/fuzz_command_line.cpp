// The command line: the option parser of every command, then the whole
// application (command selection, help, completion, the handlers and the
// operations behind them) over fakes. Nothing reaches the network: every
// request is answered from the input, and a run sends at most kMaxRequests.
//
// Input, line by line:
//   the command words, up to a line "---";
//   the replies to the requests in order, up to a second "---": a line
//     "NNN body" (NNN a three-digit status), a body alone (status 200), or
//     "!" for a request that gets no reply;
//   the messages of a monitoring stream, one per line ("!fail": it breaks off).
//
// Files: the run happens in a private directory holding a few small files
// (an archive, manifests and documents, a scoring file), laid anew whenever
// a command changed them. A '/' in a word becomes '_', so no path leaves
// that directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/parser.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxRequests = 64;

const char* const kManifest = R"(model_definition:
  name: mnist
  framework: {name: tensorflow, version: "1.5"}
  execution: {command: python3 train.py, compute_configuration: {name: k80}}
training_data_reference:
  name: data
  connection: {endpoint_url: "https://s3.test", access_key_id: k, secret_access_key: s}
  source: {bucket: in}
  type: s3
training_results_reference:
  name: results
  connection: {endpoint_url: "https://s3.test", access_key_id: k, secret_access_key: s}
  target: {bucket: out}
  type: s3
)";

const std::map<std::string, std::string>& fixtures() {
  static const std::map<std::string, std::string> files{
      {"a.zip", "PK\x03\x04 archive"},
      {"m.yml", kManifest},
      {"m.json", R"({"model_definition":{"name":"n"},"type":"s3"})"},
      {"d.json",
       R"({"name":"model","framework":{"name":"tensorflow","version":"1.5"}})"},
      {"d.yml",
       "name: model\nframework:\n  name: tensorflow\n  version: '1.5'\n"},
      {"p.json", R"([{"op":"replace","path":"/name","value":"x"}])"},
      {"s.json",
       R"({"modelId":"m1","deploymentId":"d1","payload":{"fields":[],"values":[]}})"},
  };
  return files;
}

fs::path& workDir() {
  static fs::path dir;
  return dir;
}

// What a fixture looked like when it was written: a command that replaced
// or changed it leaves another inode, size or time behind.
struct Written {
  ino_t inode;
  off_t size;
  timespec modified;
};

bool unchanged(const fs::path& path, const Written& was) {
  struct stat now {};
  return ::stat(path.c_str(), &now) == 0 && now.st_ino == was.inode &&
         now.st_size == was.size && now.st_mtim.tv_sec == was.modified.tv_sec &&
         now.st_mtim.tv_nsec == was.modified.tv_nsec;
}

// Lays the fixtures anew where a command changed them, and removes what a
// command left behind. Cheap when nothing changed: a listing and a stat each.
void layFixtures() {
  static std::map<std::string, Written> written;
  const auto& files = fixtures();
  for (const auto& entry : fs::directory_iterator(workDir())) {
    if (!files.count(entry.path().filename().string()))
      fs::remove_all(entry.path());
  }
  for (const auto& [name, content] : files) {
    const fs::path path = workDir() / name;
    auto known = written.find(name);
    if (known != written.end() && unchanged(path, known->second)) continue;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0)
      fuzzing::finding("setup", "cannot write a fixture");
    written[name] = {now.st_ino, now.st_size, now.st_mtim};
  }
}

void removeWorkDir() {
  std::error_code ignored;
  fs::remove_all(workDir(), ignored);
}

std::string sanitised(std::string_view word) {
  std::string out(word);
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

testing_support::FakeHttp::Reply replyFrom(std::string_view line) {
  if (line == "!") return {0, "", true};
  long status = 200;
  if (line.size() >= 3) {
    long parsed = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + 3, parsed);
    if (ec == std::errc() && end == line.data() + 3) {
      status = parsed;
      line.remove_prefix(line.size() > 3 && line[3] == ' ' ? 4 : 3);
    }
  }
  return {status, std::string(line), false};
}

// What the option parser returns is made of the words it was given.
void checkParsed(const std::vector<std::string>& words,
                 const cli::ParsedArgs& parsed) {
  if (parsed.error) return;
  for (const auto& word : parsed.positional) {
    fuzzing::expect(std::find(words.begin(), words.end(), word) != words.end(),
                    "a positional word that was not given", word);
  }
  fuzzing::expect(parsed.positional.size() <= words.size(),
                  "more positional words than words");
  auto optionsOn = parsed.optionsOn;
  std::sort(optionsOn.begin(), optionsOn.end());
  fuzzing::expect(
      std::adjacent_find(optionsOn.begin(), optionsOn.end()) == optionsOn.end(),
      "an option set twice");
  fuzzing::expect(parsed.help == (std::find(optionsOn.begin(), optionsOn.end(),
                                            "help") != optionsOn.end()),
                  "help and the options given disagree");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a tmpfs: files are laid anew for many inputs.
  std::string pattern = fs::is_directory("/dev/shm")
                            ? "/dev/shm/ml-fuzz-cli.XXXXXX"
                            : "/tmp/ml-fuzz-cli.XXXXXX";
  if (!::mkdtemp(pattern.data()))
    fuzzing::finding("setup", "cannot make a work directory");
  workDir() = pattern;
  std::atexit(removeWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  auto sections = fuzzing::split(fuzzing::asText(data, size), "\n---\n");
  std::vector<std::string> words;
  if (!sections[0].empty()) {
    for (std::string_view word : fuzzing::split(sections[0], "\n"))
      words.push_back(sanitised(word));
  }

  // The option parser alone, with the options of the command named (or of
  // some command when the first word names none).
  if (!words.empty()) {
    auto table = cli::commandTable();
    const cli::Command* row = cli::findCommand(words[0]);
    if (!row) row = &table[words[0].size() % table.size()];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    fuzzing::guarded(
        [&] { checkParsed(rest, cli::parseCommandArgs(rest, row->options)); });
  }

  fuzzing::Context fake;
  fake.withCredentials();
  fake.env.set("HARBEX_URL", "https://harbex.test");
  fake.env.set("HARBEX_USERNAME", "user");
  fake.env.set("HARBEX_PASSWORD", "secret");
  std::vector<testing_support::FakeHttp::Reply> replies;
  if (sections.size() > 1 && !sections[1].empty()) {
    for (std::string_view line : fuzzing::split(sections[1], "\n"))
      replies.push_back(replyFrom(line));
  }
  std::size_t sent = 0;
  fake.http.handler = [&](const transport::HttpRequest&) {
    // A command that goes on sending after requests failed would never end.
    fuzzing::expect(sent < 2 * kMaxRequests, "requests go on after failures");
    if (sent >= kMaxRequests || sent >= replies.size()) {
      ++sent;
      return testing_support::FakeHttp::Reply{0, "", true};
    }
    return replies[sent++];
  };
  if (sections.size() > 2) {
    for (std::string_view line : fuzzing::split(sections[2], "\n")) {
      if (line == "!fail") {
        fake.websocket.script.push_back(
            {transport::WsReceive::Kind::Failed, "", "reset"});
      } else {
        fake.websocket.script.push_back(
            {transport::WsReceive::Kind::Message, std::string(line), ""});
      }
    }
  }

  const fs::path before = fs::current_path();
  layFixtures();
  fs::current_path(workDir());
  fuzzing::guarded([&] { cli::runApp(words, fake.ctx); });
  fs::current_path(before);
  return 0;
}
