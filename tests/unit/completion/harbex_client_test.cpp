#include "completion/harbex_client.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fake_platform.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;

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

}  // namespace
