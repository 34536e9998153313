#include "transport/object_storage.h"

#include <gtest/gtest.h>

namespace {

// The region comes from the host alone: never from the port, the path or
// user information, and never a text that holds a colon.
TEST(ObjectStorage, RegionFromTheEndpoint) {
  struct Case {
    std::string endpoint;
    std::optional<std::string> host, region;
  } cases[] = {
      {"https://s3.us-south.store.example", "s3.us-south.store.example",
       "us-south"},
      {"s3.eu-gb", "s3.eu-gb", "eu-gb"},
      {"https://s3.eu-de.objectstorage.vorlane.cloud:443/",
       "s3.eu-de.objectstorage.vorlane.cloud", "eu-de"},
      // a host with one full stop and a port
      {"http://store.lan:9000", "store.lan", "lan"},
      {"store.lan:9000", "store.lan", "lan"},
      {"https://localhost.sandbox:8443", "localhost.sandbox", "sandbox"},
      {"http://store.localhost:9000/base.path/x.y", "store.localhost",
       "localhost"},
      {"http://key:se.cret@store.lan:9000", "store.lan", "lan"},
      {"http://127.0.0.1:9000", "127.0.0.1", "0"},
      {"127.0.0.1:9000", "127.0.0.1", "0"},
      // hosts without a full stop name no region
      {"http://localhost:9000", "localhost", "us-east-1"},
      {"http://localhost:9000/a.b.c", "localhost", "us-east-1"},
      {"http://[::1]:9000", "::1", "us-east-1"},
      {"http://[fd00::1]", "fd00::1", "us-east-1"},
      {"http://[::ffff:127.0.0.1]:9000", "::ffff:127.0.0.1", "0"},
      {"minio", "minio", "us-east-1"},
      // nothing between the full stops
      {"http://store.:9000", "store.", "us-east-1"},
      {"http://s3..example", "s3..example", "us-east-1"},
      // no host at all
      {"http://:9000", std::nullopt, std::nullopt},
      {"http://", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"http://[::1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transport::readEndpointHost(c.endpoint), c.host) << c.endpoint;
    EXPECT_EQ(transport::readSigningRegion(c.endpoint), c.region) << c.endpoint;
    if (c.region) {
      EXPECT_EQ(c.region->find_first_of(":/[]@"), std::string::npos);
    }
  }
}

TEST(ObjectStorage, PathStyleUrls) {
  struct Case {
    std::string endpoint, bucket, key, expected;
  } cases[] = {
      {"https://s3.r.test", "b", "run1/training-log.txt",
       "https://s3.r.test/b/run1/training-log.txt"},
      {"https://s3.r.test", "b", "/training-log.txt",
       "https://s3.r.test/b//training-log.txt"},
      {"s3.r.test:9000", "b", "k", "http://s3.r.test:9000/b/k"},
      {"https://s3.r.test", "a/b", "x y/../z?#%",
       "https://s3.r.test/a%2Fb/x%20y/%2E%2E/z%3F%23%25"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transport::buildObjectUrl(c.endpoint, c.bucket, c.key),
              c.expected);
  }
}

TEST(ObjectStorage, ErrorTexts) {
  struct Case {
    long status;
    std::string body, expected;
  } cases[] = {
      {404,
       "<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code><Message>The "
       "specified key does not exist.</Message></Error>",
       "NoSuchKey: The specified key does not exist."},
      {403, "<Error><Code>SignatureDoesNotMatch</Code></Error>",
       "SignatureDoesNotMatch"},
      {400, "<Error><Message>a &lt;b&gt; &amp; c</Message></Error>",
       "a <b> & c"},
      {403, "", "403 Forbidden"},
      {599, "oops", "599"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transport::formatStorageError(c.status, c.body), c.expected);
  }
}

}  // namespace
