// Shell completion: the training-service address and client, the model list
// reply, the candidates of show/delete/monitor and the file walk of train.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "completion/address.h"
#include "completion/candidates.h"
#include "completion/harbex_client.h"
#include "completion/model_list.h"
#include "completion/train_paths.h"
#include "fake_platform.h"
#include "temp_dir.h"
#include "util/stop.h"

namespace {

namespace fs = std::filesystem;
using completion::Address;
using completion::AddressError;
using completion::parseAddress;
using testing_support::TestContext;

// ---------------------------------------------------------------------------
// The address

TEST(HarbexAddress, Parts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    std::optional<std::pair<const char*, const char*>> user;
  } cases[] = {
      {"https://harbex.example:8443/base",
       "https",
       "harbex.example:8443",
       "/base",
       {}},
      {"HTTP://h", "http", "h", "", {}},
      {"https://h/", "https", "h", "/", {}},
      {"https://u:p%40ss@h/x?y=1#z", "https", "h", "/x", {{"u", "p@ss"}}},
      {"https://u@h", "https", "h", "", {{"u", ""}}},
      {"https://u:@h", "https", "h", "", {{"u", ""}}},
      {"https://a@b@h", "https", "h", "", {{"a@b", ""}}},
      {"http://[::1]:8080/p", "http", "[::1]:8080", "/p", {}},
      {"http://[fe80::1%25eth0]/", "http", "[fe80::1%eth0]", "/", {}},
      {"https://h/a%20b/c", "https", "h", "/a b/c", {}},
      {"https://h:/", "https", "h:", "/", {}},
      // No scheme in front of the host: all of it is a path.
      {"harbex.example/v1", "", "", "harbex.example/v1", {}},
      {"127.0.0.1/x", "", "", "127.0.0.1/x", {}},
      {"a/b:c", "", "", "a/b:c", {}},  // the colon is past the first segment
      {"//h/p", "", "h", "/p", {}},
      {"///h/p", "", "", "///h/p", {}},
      // "name:rest" is a scheme with opaque text: no host, no path.
      {"localhost:8080", "localhost", "", "", {}},
      {"mailto:x@y", "mailto", "", "", {}},
      {"*", "", "", "*", {}},
      {"?q=1", "", "", "", {}},
  };
  for (const auto& c : cases) {
    Address address = parseAddress(c.text);
    EXPECT_EQ(address.scheme, c.scheme) << c.text;
    EXPECT_EQ(address.host, c.host) << c.text;
    EXPECT_EQ(address.path, c.path) << c.text;
    ASSERT_EQ(address.userInfo.has_value(), c.user.has_value()) << c.text;
    if (c.user) {
      EXPECT_EQ(address.userInfo->user, c.user->first) << c.text;
      EXPECT_EQ(address.userInfo->password, c.user->second) << c.text;
    }
  }
}

TEST(HarbexAddress, Unreadable) {
  const char* cases[] = {
      "https://h/\x01",    // control character
      "https://h\x7f",     //
      ":8080",             // a colon where the scheme would start
      "127.0.0.1:8080",    // no scheme, colon in the first segment
      "https://h:80a/",    // port with a letter
      "https://[::1/",     // unclosed bracket
      "https://[::1]x/",   // text after the bracket
      "https://h%zz/",     // malformed escape
      "https://h%41/",     // hosts may not escape ASCII
      "https://h /",       // blank in a host
      "https://h{/",       //
      "https://us er@h/",  // blank in user information
      "https://u:%4@h/",   // malformed escape in the password
      "https://h/%",       // malformed escape in the path
      "https://h/p#%g1",   // and in the fragment
  };
  for (const char* text : cases) {
    EXPECT_THROW(parseAddress(text), AddressError) << text;
  }
}

// ---------------------------------------------------------------------------
// The client

TEST(HarbexClient, SettingsFromTheEnvironment) {
  struct Case {
    const char* url;
    const char* user;
    const char* password;
    const char* scheme;
    const char* host;
    const char* basePath;
    const char* wantUser;
    const char* wantPassword;
  } cases[] = {
      {"", "u", "p", "https", "harbex.vorlane.cloud", "/", "u", "p"},
      {"https://h:9/api", "u", "p", "https", "h:9", "/api", "u", "p"},
      {"//h", "u", "p", "http", "h", "/", "u", "p"},
      {"harbex/x", "u", "p", "http", "", "harbex/x", "u", "p"},
      // Credentials in the address win; the variables are not consulted
      // and an empty password is accepted.
      {"https://a:b@h", "", "", "https", "h", "/", "a", "b"},
      {"https://a@h", "u", "p", "https", "h", "/", "a", ""},
  };
  for (const auto& c : cases) {
    util::MapEnvironment env;
    env.set("HARBEX_URL", c.url);
    env.set("HARBEX_USERNAME", c.user);
    env.set("HARBEX_PASSWORD", c.password);
    auto settings = completion::makeHarbexClient(env).settings();
    EXPECT_EQ(settings.scheme, c.scheme) << c.url;
    EXPECT_EQ(settings.host, c.host) << c.url;
    EXPECT_EQ(settings.basePath, c.basePath) << c.url;
    EXPECT_EQ(settings.user, c.wantUser) << c.url;
    EXPECT_EQ(settings.password, c.wantPassword) << c.url;
    EXPECT_EQ(settings.userinfo,
              std::string("nimbrel-instance-id=") + c.wantUser);
  }
}

TEST(HarbexClient, MissingCredentialsOrUnreadableAddress) {
  const std::pair<const char*, const char*> missing[] = {
      {"u", ""}, {"", "p"}, {"", ""}};
  for (const auto& [user, password] : missing) {
    util::MapEnvironment env;
    env.set("HARBEX_USERNAME", user);
    env.set("HARBEX_PASSWORD", password);
    try {
      completion::makeHarbexClient(env);
      ADD_FAILURE() << "no error for " << user << "/" << password;
    } catch (const completion::HarbexError& e) {
      EXPECT_STREQ(e.what(), "Username and password not set");
    }
  }
  util::MapEnvironment env{{{"HARBEX_URL", "https://[::1"}}};
  try {
    completion::makeHarbexClient(env);
    ADD_FAILURE() << "no stop";
  } catch (const util::Stop& stop) {
    EXPECT_EQ(stop.status(), 1);
  }
}

TEST(HarbexClient, ListRequest) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://h", "https://h/v1/models?version=2017-02-13"},
      {"https://h/", "https://h/v1/models?version=2017-02-13"},
      {"http://h:8080/api", "http://h:8080/api/v1/models?version=2017-02-13"},
      {"http://h/api/", "http://h/api/v1/models?version=2017-02-13"},
      {"http://h//a/./b/../c", "http://h/a/c/v1/models?version=2017-02-13"},
      {"http://h/a%20b", "http://h/a%20b/v1/models?version=2017-02-13"},
      {"http://[::1]:1/", "http://[::1]:1/v1/models?version=2017-02-13"},
  };
  for (const auto& c : cases) {
    util::MapEnvironment env{{{"HARBEX_URL", c.url},
                              {"HARBEX_USERNAME", "Aladdin"},
                              {"HARBEX_PASSWORD", "open sesame"}}};
    auto request = completion::makeHarbexClient(env).listModelsRequest(
        std::chrono::seconds(10));
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, c.expected) << c.url;
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(10000));
    EXPECT_EQ(request.headers,
              (transport::Headers{
                  {"Accept", "application/json"},
                  {"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
                  {"X-Kelvane-Userinfo", "nimbrel-instance-id=Aladdin"}}));
  }
}

TEST(HarbexClient, BasicAuthValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://u:@h", "Basic dTo="},
      {"https://ab:c@h", "Basic YWI6Yw=="},
      {"https://ab:cd@h", "Basic YWI6Y2Q="},
      {"https://%C3%A9:p@h", "Basic w6k6cA=="},
  };
  for (const auto& [url, expected] : cases) {
    util::MapEnvironment env{{{"HARBEX_URL", url}}};
    EXPECT_EQ(completion::makeHarbexClient(env).basicAuth(), expected) << url;
  }
}

TEST(HarbexClient, UserinfoHeaderKeepsAnExistingValue) {
  transport::HttpRequest request;
  request.headers = {{"x-kelvane-userinfo", "mine"}};
  completion::addUserinfo(request, "nimbrel-instance-id=u");
  EXPECT_EQ(request.headers,
            (transport::Headers{{"x-kelvane-userinfo", "mine"}}));
  request.headers.clear();
  completion::addUserinfo(request, "nimbrel-instance-id=u");
  EXPECT_EQ(
      request.headers,
      (transport::Headers{{"X-Kelvane-Userinfo", "nimbrel-instance-id=u"}}));
}

TEST(HarbexClient, JoinPath) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/", "/v1/models", "/v1/models"},
      {"/api", "/v1/models", "/api/v1/models"},
      {"/api/", "/v1/models", "/api/v1/models"},
      {"/a/../..", "/v1/models", "/v1/models"},
      {"", "", "."},
      {"a/../..", "x", "../x"},
  };
  for (const auto& [base, path, expected] : cases) {
    EXPECT_EQ(completion::joinPath(base, path), expected) << base;
  }
}

// ---------------------------------------------------------------------------
// The model list reply

TEST(ModelList, Decodes) {
  struct Case {
    const char* body;
    std::vector<std::string> ids;
  } cases[] = {
      {R"({"models":[{"model_id":"m1"},{"model_id":"m2"}]})", {"m1", "m2"}},
      {R"({"models":[{"name":"no id"},null,{"model_id":null}]})", {"", "", ""}},
      {R"({"models":[]})", {}},
      {R"({})", {}},
      {R"(null)", {}},
      {R"({"models":null,"other":[1,{"x":true}]})", {}},
      {R"({"models":[{"model_id":"m","framework":{"name":"tf","version":"1"},
           "data_stores":[{"data_store_id":"d","type":"s3",
                           "connection":{"k":"v","n":null}}],
           "metrics":[{"type":"t","timestamp":"s","iteration":-2147483648,
                       "Values":{"acc":0.9}}],
           "training":{"command":"x","anything":[1]},"extra":1}]} )",
       {"m"}},
  };
  for (const auto& c : cases) {
    auto list = completion::decodeModelList(c.body);
    ASSERT_TRUE(list) << c.body;
    std::vector<std::string> ids;
    for (const auto& model : list->models) ids.push_back(model.modelId);
    EXPECT_EQ(ids, c.ids) << c.body;
  }
}

TEST(ModelList, Refuses) {
  const char* cases[] = {
      "",
      "not json",
      R"({"models":[]} trailing)",
      "[]",
      R"({"models":{}})",
      R"({"models":[1]})",
      R"({"models":[{"model_id":5}]})",
      R"({"models":[{"name":true}]})",
      R"({"models":[{"framework":"tf"}]})",
      R"({"models":[{"framework":{"version":1.5}}]})",
      R"({"models":[{"data_stores":{}}]})",
      R"({"models":[{"data_stores":[{"connection":{"k":1}}]}]})",
      R"({"models":[{"metrics":[{"iteration":2147483648}]}]})",
      R"({"models":[{"metrics":[{"iteration":1.0}]}]})",
      R"({"models":[{"metrics":[{"Values":[]}]}]})",
      R"({"models":[{"training":"x"}]})",
      "{\"models\":[{\"model_id\":\"\xff\"}]}",
  };
  for (const char* body : cases) {
    EXPECT_FALSE(completion::decodeModelList(body)) << body;
  }
}

TEST(ModelList, NestingIsCapped) {
  auto nested = [](int depth) {
    return R"({"models":[],"x":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(completion::decodeModelList(nested(completion::kMaxJsonDepth)));
  EXPECT_FALSE(
      completion::decodeModelList(nested(completion::kMaxJsonDepth + 1)));
  // Far deeper than a recursive reader's stack would take.
  EXPECT_FALSE(completion::decodeModelList(std::string(1000000, '[')));
  EXPECT_FALSE(completion::decodeModelList(R"({"models":[{"training":)" +
                                           std::string(100000, '{') + "}"));
}

TEST(ModelList, ServiceError) {
  auto error = completion::decodeServiceError(
      R"({"code":401,"description":"bad login","error":"Unauthorized"})");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 401);
  EXPECT_EQ(error->description, "bad login");
  EXPECT_EQ(error->error, "Unauthorized");
  EXPECT_FALSE(completion::decodeServiceError(R"({"code":"401"})"));
}

// ---------------------------------------------------------------------------
// Candidates of show, delete and monitor

void harbexEnv(TestContext& t) {
  t.env.set("HARBEX_URL", "https://harbex.test");
  t.env.set("HARBEX_USERNAME", "u");
  t.env.set("HARBEX_PASSWORD", "p");
}

TEST(ModelIdCompletion, Candidates) {
  const char* twoModels = R"({"models":[{"model_id":"m1"},{"model_id":"m2"}]})";
  struct Case {
    const char* name;
    bool monitor;
    std::vector<std::string> words;
    bool anyFlag;
    bool credentials;
    std::optional<testing_support::FakeHttp::Reply> reply;  // none: no reply
    std::size_t requests;
    const char* out;
  } cases[] = {
      {"show, no argument",
       false,
       {},
       false,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n"},
      {"show models",
       false,
       {"models"},
       false,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n"},
      {"show models m1", false, {"models", "m1"}, false, true, {}, 0, ""},
      {"no credentials", false, {}, false, false, {}, 0, ""},
      {"refused login",
       false,
       {},
       false,
       true,
       {{401, R"({"code":401,"description":"x","error":"y"})"}},
       1,
       ""},
      {"server error", false, {}, false, true, {{500, twoModels}}, 1, ""},
      {"bad body", false, {}, false, true, {{200, "{"}}, 1, ""},
      {"no reply", false, {}, false, true, {}, 1, ""},
      {"monitor",
       true,
       {},
       false,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n--follow\n"},
      {"monitor, service down", true, {}, false, true, {}, 1, "--follow\n"},
      {"monitor training-runs",
       true,
       {"training-runs"},
       false,
       true,
       {},
       0,
       "--follow\n"},
      {"monitor --help",
       true,
       {},
       true,
       true,
       {{200, twoModels}},
       1,
       "m1\nm2\n"},
  };
  for (const auto& c : cases) {
    TestContext t;
    if (c.credentials) harbexEnv(t);
    if (c.reply) {
      t.http.replies.push_back(*c.reply);
    } else {
      t.http.noResponse();
    }
    command_kit::CommandArgs args;
    args.words = c.words;
    args.anyFlagSet = c.anyFlag;
    if (c.monitor) {
      completion::completeTrainingLogs(t.ctx, args);
    } else {
      completion::completeModelIds(t.ctx, args);
    }
    EXPECT_EQ(t.out.str(), c.out) << c.name;
    EXPECT_EQ(t.err.str(), "") << c.name;
    ASSERT_EQ(t.http.requests.size(), c.requests) << c.name;
    if (c.requests == 1) {
      EXPECT_EQ(t.http.requests[0].url,
                "https://harbex.test/v1/models?version=2017-02-13");
      EXPECT_EQ(t.http.requests[0].timeout, std::chrono::seconds(10));
    }
  }
}

TEST(ModelIdCompletion, NoHostSendsNothing) {
  TestContext t;
  harbexEnv(t);
  t.env.set("HARBEX_URL", "harbex.test/v1");
  completion::completeModelIds(t.ctx, {});
  EXPECT_EQ(t.out.str(), "");
  EXPECT_TRUE(t.http.requests.empty());
}

TEST(ModelIdCompletion, UnreadableAddressStops) {
  TestContext t;
  harbexEnv(t);
  t.env.set("HARBEX_URL", "127.0.0.1:8080");
  EXPECT_THROW(completion::completeTrainingLogs(t.ctx, {}), util::Stop);
  EXPECT_EQ(t.out.str(), "");
  EXPECT_TRUE(t.http.requests.empty());
}

// ---------------------------------------------------------------------------
// The file walk of train

// Runs `body` in a child process inside `dir`, without root's privilege to
// read what it is denied; returns what the child wrote.
std::string inChild(const fs::path& dir,
                    const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    bool ok = ::chdir(dir.c_str()) == 0;
    if (ok && ::geteuid() == 0) {
      ok = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    }
    std::string text = ok ? body() : "child set-up failed";
    ssize_t written = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

class TrainTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(root_, fs::perms(0755));
    for (const char* dir : {"m", "x.yml", "B", "locked", "noexec"}) {
      fs::create_directory(root_ / dir);
    }
    for (const char* file :
         {"a.yml", "a-b.yml", "b.yaml", "c.json", "gzip", "m.yml",
          "m/model.zip", "m/t.yml", "B/z.yml", "locked/inside.yml",
          "locked/inside.zip", "noexec/hidden.yml"}) {
      std::ofstream(root_ / file) << "x";
    }
    fs::create_directory_symlink(".", root_ / "loop.yml");
    fs::create_directory_symlink("m", root_ / "m-link.zip");
    fs::permissions(root_ / "locked", fs::perms::none);
    fs::permissions(root_ / "noexec", fs::perms(0644));
  }
  // Opens the closed directories again, so that the scratch directory can
  // be removed.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "locked", fs::perms(0755), ignored);
    fs::permissions(root_ / "noexec", fs::perms(0755), ignored);
  }

  std::string complete(std::vector<std::string> words) {
    return inChild(root_, [&] {
      TestContext t;
      command_kit::CommandArgs args;
      args.words = words;
      completion::completeTrain(t.ctx, args);
      return t.out.str() + t.err.str();
    });
  }

  scratch::TempDir scratch_;
  const fs::path root_ = scratch_.path();
};

TEST_F(TrainTree, ManifestsForTheFirstArgument) {
  EXPECT_EQ(complete({}),
            "B/z.yml\n"
            "a-b.yml\n"
            "a.yml\n"
            "b.yaml\n"
            "loop.yml\n"  // a link, never followed
            "m/t.yml\n"   // the directory's entries before its next sibling
            "m.yml\n");
}

TEST_F(TrainTree, ArchivesAndDirectoriesForTheSecond) {
  EXPECT_EQ(complete({"model.zip"}),
            ".\n"
            "B\n"
            "gzip\n"
            "m\n"
            "m/model.zip\n"
            "m-link.zip\n"
            "noexec\n"  // listed, but its entries cannot be looked at
            "x.yml\n");
}

TEST_F(TrainTree, NothingForTheThird) {
  EXPECT_EQ(complete({"a.yml", "m/model.zip"}), "");
}

TEST(DirectoryWalk, Filters) {
  struct Case {
    const char* path;
    bool isDir, manifest, archive;
  } cases[] = {
      {"a.yml", false, true, false},  {"d/a.yaml", false, true, false},
      {"x.yml", true, false, true},   {".", true, false, true},
      {"gzip", false, false, true},   {"m.zip", false, false, true},
      {"a.YML", false, false, false}, {"a.yml.bak", false, false, false},
      {"zi", false, false, false},    {"yml", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(completion::isManifestCandidate(c.path, c.isDir), c.manifest)
        << c.path;
    EXPECT_EQ(completion::isArchiveCandidate(c.path, c.isDir), c.archive)
        << c.path;
  }
}

}  // namespace
