// generate-manifest: the sample texts, the usage text and the file writer.
#include "manifests/generate_manifest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "manifests/samples.h"
#include "temp_dir.h"
#include "util/stop.h"

namespace {

namespace fs = std::filesystem;

// EVP_Digest fills 32 bytes for SHA-256. Each byte becomes two lowercase hex digits, high nibble
// first, so 0xa5 gives "a5" and the result has 64 characters.
std::string sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Binary mode keeps the bytes exactly as stored, so line endings are compared unchanged.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> listDir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so names are sorted before comparing.
  std::sort(names.begin(), names.end());
  return names;
}

using scratch::TempDir;

// Any change to a sample, its file name or the addresses in it shows here.
TEST(Samples, TextsAreFixed) {
  // One row per sample, in the order samples() returns them. Size and digest catch any change to a
  // text.
  struct Expected {
    const char* kind;
    const char* file;
    std::size_t size;
    const char* sha256;
  } expected[] = {
      {"training-definitions", "training-definitions.yml", 844,
       "d71159d9b795cdd0c3bc6ee768d241acd07b56c59474bb2f8c42e5038fbff20b"},
      {"experiments", "experiments.yml", 1729,
       "37c7ba4df5292ea3fd9cfec72d12c43acfb0735b5edca3c347b22d989b912b15"},
      {"training-runs", "training-runs.yml", 1297,
       "387a389f7d6fbece07b572a196ec1d82e1f40ee888346fdee4635e077b618ef7"},
      {"store-training-runs", "store-training-runs.yml", 215,
       "4aad2eac843e33b8233629837a3b217a480433c511abd24a26a1fe902cc6ec64"},
      {"update-experiments", "update-experiments.yml", 735,
       "913852e848e291238a39ded9f0606e643d8c5ccc419bf877943cf96fdd848f2f"},
      {"batch", "batch.yml", 341,
       "06df636e30929e1f9e0d4206396971863c6dfd55dda790f913c56a1591a1294e"},
      {"libraries", "libraries.yml", 127,
       "06fd0ba2e3779a2521dbfcac6bc09e517924633d8be5bd7825c02960801c4e57"},
      {"update-libraries", "update-libraries.yml", 56,
       "0e5e29cce8bbfbef7c39bd72723453cd1c9f86964450cddf2566a16895c04e5d"},
      {"runtimes", "runtimes.yml", 219,
       "41810dfb50f810984638b7fb5535b624d714dc1995c7959515ac182d0b29a6ee"},
      {"update-runtimes", "update-runtimes.yml", 57,
       "9ef237a5eb739124f784721a02992ba46e27784522c7b39bd273e88ef3eb7759"},
  };
  const auto& samples = manifests::samples();
  // The counts must match before the loop indexes `expected` by sample position.
  ASSERT_EQ(samples.size(), std::size(expected));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& sample = samples[i];
    EXPECT_EQ(sample.kind, expected[i].kind);
    EXPECT_EQ(sample.fileName, expected[i].file);
    EXPECT_EQ(sample.text.size(), expected[i].size) << sample.kind;
    EXPECT_EQ(sha256Hex(sample.text), expected[i].sha256) << sample.kind;
    // findSample must return the very element held in samples(), not a copy.
    EXPECT_EQ(manifests::findSample(sample.kind), &sample);
    // Texts must have no carriage returns and no trailing blanks, and must end with a line feed.
    EXPECT_EQ(sample.text.find('\r'), std::string::npos);
    EXPECT_EQ(sample.text.find(" \n"), std::string::npos) << sample.kind;
    EXPECT_EQ(sample.text.back(), '\n');
  }
}

// The wrong forms are no word, an extra word, a near-miss kind and an empty word. Each prints the
// usage on standard output. A close misspelling such as a capital letter or a dropped "s" adds a
// hint on standard error; the others add none.
TEST(GenerateManifest, WrongFormsPrintTheUsage) {
  const std::string usage =
      "Incorrect usage.\n"
      "NAME:\n"
      "   generate-manifest - Generate a sample manifest for "
      "training-definitions/experiments/training-runs/update-experiments/"
      "batch/libraries/runtimes\n"
      "USAGE:\n"
      "   nb ml generate-manifest training-definitions\n"
      "   nb ml generate-manifest experiments\n"
      "   nb ml generate-manifest training-runs\n"
      "   nb ml generate-manifest store-training-runs\n"
      "   nb ml generate-manifest update-experiments\n"
      "   nb ml generate-manifest batch\n"
      "   nb ml generate-manifest libraries\n"
      "   nb ml generate-manifest update-libraries\n"
      "   nb ml generate-manifest runtimes\n"
      "   nb ml generate-manifest update-runtimes\n";
  struct Case {
    std::vector<std::string> words;
    std::string hint;  // on standard error
  };
  const Case cases[] = {
      {{}, ""},
      {{"batch", "extra"}, ""},
      {{"Batch"}, "Did you mean 'batch'?\n"},
      {{"training-definition"}, "Did you mean 'training-definitions'?\n"},
      {{""}, ""}};
  for (const auto& [words, hint] : cases) {
    testing_support::TestContext t;
    manifests::runGenerateManifest(
        t.ctx, testing_support::commandArgs("generate-manifest", words));
    // The word count only labels which case failed.
    EXPECT_EQ(t.out.str(), usage) << words.size();
    EXPECT_EQ(t.err.str(), hint);
    EXPECT_TRUE(t.http.requests.empty());
  }
}

// The old text is longer than the sample, so a leftover tail would show if the file were
// overwritten in place rather than replaced.
TEST(GenerateManifest, WritesAndReplacesTheFile) {
  TempDir dir;
  const auto& sample = *manifests::findSample("libraries");
  const fs::path target = dir.path() / "libraries.yml";
  {
    std::ofstream old(target);
    old << "an older and much longer text that must not survive\n";
  }
  ::chmod(target.c_str(), 0600);
  // The previous mask is saved so it can be restored after the two runs.
  mode_t mask = ::umask(022);
  for (int run = 0; run < 2; ++run) {
    testing_support::TestContext t;
    // The first run keeps the differing old text as libraries.yml~. The second run finds the file
    // already equal to the sample, so it prints nothing on standard error and makes no new copy.
    manifests::writeSample(t.ui, dir.path().string(), sample);
    EXPECT_EQ(t.out.str(),
              "OK\nA sample manifest file is generated under libraries.yml\n");
    // The older text is kept aside once; the second run finds the sample.
    EXPECT_EQ(t.err.str(), run == 0 ? "The previous libraries.yml, which "
                                      "differed from the sample, is kept as "
                                      "libraries.yml~.\n"
                                    : "");
  }
  ::umask(mask);
  EXPECT_EQ(readFile(target), sample.text);
  EXPECT_EQ(readFile(dir.path() / "libraries.yml~"),
            "an older and much longer text that must not survive\n");
  // Exactly two entries: no temporary file is left behind.
  EXPECT_EQ(listDir(dir.path()),
            (std::vector<std::string>{"libraries.yml", "libraries.yml~"}));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The replaced file keeps its mode, as a plain write would.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A write that cannot happen must stop with status 1 and name the target path. It must leave any
// directory standing at that path untouched and create nothing in the parent.
TEST(GenerateManifest, FailedWriteStopsAndKeepsWhatWasThere) {
  struct Case {
    const char* name;
    bool directoryInTheWay;  // else: the target directory does not exist
  } cases[] = {{"directory of the file's name", true},
               {"missing directory", false}};
  const auto& sample = *manifests::findSample("batch");
  for (const auto& c : cases) {
    TempDir dir;
    fs::path where = dir.path();
    if (c.directoryInTheWay) {
      // The directory gets a file inside, so it is not empty and its content can be checked
      // afterwards.
      fs::create_directory(where / "batch.yml");
      std::ofstream(where / "batch.yml" / "keep") << "x";
    } else {
      where /= "gone";
    }
    testing_support::TestContext t;
    try {
      manifests::writeSample(t.ui, where.string(), sample);
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const util::Stop& stop) {
      EXPECT_EQ(stop.status(), 1) << c.name;
    }
    std::string out = t.out.str();
    EXPECT_NE(out.find((where / "batch.yml").string()), std::string::npos)
        << c.name << ": " << out;
    // No OK line (the temporary directory's random name may hold "OK").
    EXPECT_EQ(("\n" + out).find("\nOK\n"), std::string::npos) << c.name;
    // Output is non-empty here, since the target path was found in it above, so back() is valid.
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(t.err.str(), "") << c.name;
    if (c.directoryInTheWay) {
      EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"batch.yml"});
      EXPECT_EQ(readFile(where / "batch.yml" / "keep"), "x");
    } else {
      // The missing "gone" directory must not have been created.
      EXPECT_TRUE(listDir(dir.path()).empty());
    }
  }
}

}  // namespace
