#include <gtest/gtest.h>

#include "deployment/deploy.h"
#include "util/base64.h"
#include "util/stop.h"

namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string data;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0", 2), "AAA="},
      {R"({"user":"u"})", "eyJ1c2VyIjoidSJ9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::encodeBase64(c.data), c.encoded) << c.data;
  }
}

TEST(DeploymentBodies, OnlineBodyKeepsItsMemberOrder) {
  EXPECT_EQ(deployment::buildOnlineDeploymentBody("my <model> \"1\""),
            R"({"type":"online","name":"my \u003cmodel\u003e \"1\""})");
}

TEST(DeploymentBodies, BatchBodyFromTheInputDocument) {
  struct Case {
    const char* document;
    const char* body;
    const char* spark;  // nullptr: no header
  } cases[] = {
      {R"({"output": {"target": {"bucket": "o"}, "type": "s3"},
           "input": {"type": "s3", "source": {"bucket": "i"}}, "other": 1})",
       R"({"type":"batch","name":"n","input":{"source":{"bucket":"i"},"type":"s3"},"output":{"target":{"bucket":"o"},"type":"s3"}})",
       nullptr},
      {R"({"input": {"a": 1}})",
       R"({"type":"batch","name":"n","input":{"a":1},"output":null})", nullptr},
      {R"({})", R"({"type":"batch","name":"n","input":null,"output":null})",
       nullptr},
      {R"({"input": [1, 2.5], "output": null,
           "sparkCredentials": {"user": "u", "api": "<k>"}})",
       R"({"type":"batch","name":"n","input":[1,2.5],"output":null})",
       // {"api":"\u003ck\u003e","user":"u"}
       "eyJhcGkiOiJcdTAwM2NrXHUwMDNlIiwidXNlciI6InUifQ=="},
  };
  for (const auto& c : cases) {
    auto batch = deployment::buildBatchDeployment("n", c.document);
    EXPECT_EQ(batch.body, c.body) << c.document;
    if (c.spark) {
      EXPECT_EQ(batch.sparkServiceInstance,
                std::optional<std::string>(c.spark));
    } else {
      EXPECT_FALSE(batch.sparkServiceInstance) << c.document;
    }
  }
}

TEST(DeploymentBodies, RefusedDocumentsStopTheCommand) {
  for (const char* document :
       {"[1]", "\"text\"", R"({"input": {}, "sparkCredentials": "x"})",
        R"({"sparkCredentials": null})", R"({"sparkCredentials": [1]})"}) {
    EXPECT_THROW(deployment::buildBatchDeployment("n", document), util::Stop)
        << document;
  }
}

}  // namespace
