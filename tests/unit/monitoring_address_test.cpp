#include <gtest/gtest.h>

#include "monitoring/object_storage.h"
#include "monitoring/stream_address.h"

namespace {

using monitoring::experimentRunStreamUrl;
using monitoring::trainingRunStreamUrl;

TEST(StreamAddress, BuiltFromTheBaseUrl) {
  struct Case {
    std::string base, id;
    std::optional<std::string> last;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://ml.test:8443/prefix", "T", std::nullopt,
       "wss://ml.test:8443/prefix/v3/models/T/monitor"},
      {"http://ml.test", "T", std::nullopt,
       "wss://ml.test/v3/models/T/monitor"},
      {"https://ml.test/", "T", std::nullopt,
       "wss://ml.test//v3/models/T/monitor"},
      // user information, query and fragment are not carried over
      {"https://u:p@ml.test/p?q=1#f", "T", std::nullopt,
       "wss://ml.test/p/v3/models/T/monitor"},
      {"https://[::1]:9/", "T", std::nullopt,
       "wss://[::1]:9//v3/models/T/monitor"},
      // identifiers are one path segment each
      {"https://ml.test", "a/b?c#d", std::nullopt,
       "wss://ml.test/v3/models/a%2Fb%3Fc%23d/monitor"},
      {"https://ml.test", "..", std::nullopt,
       "wss://ml.test/v3/models/%2E%2E/monitor"},
      // the line count, as typed but unable to add parameters
      {"https://ml.test", "T", "20",
       "wss://ml.test/v3/models/T/monitor?last=20"},
      {"https://ml.test", "T", "abc",
       "wss://ml.test/v3/models/T/monitor?last=abc"},
      {"https://ml.test", "T", "5&x=1#y",
       "wss://ml.test/v3/models/T/monitor?last=5%26x%3D1%23y"},
      // a base path is kept with its escapes and encoded where it must be
      {"https://ml.test/a%2Fb c", "T", std::nullopt,
       "wss://ml.test/a%2Fb%20c/v3/models/T/monitor"},
      // base URLs that give no address
      {"ml.test", "T", std::nullopt, std::nullopt},
      {"https://", "T", std::nullopt, std::nullopt},
      {"https://ml.test:port/", "T", std::nullopt, std::nullopt},
      {"https://ml test/", "T", std::nullopt, std::nullopt},
      {"://ml.test", "T", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> last;
    if (c.last) last = *c.last;
    EXPECT_EQ(trainingRunStreamUrl(c.base, c.id, last), c.expected) << c.base;
  }
}

TEST(StreamAddress, ExperimentRun) {
  EXPECT_EQ(experimentRunStreamUrl("https://ml.test:8443/prefix", "E/1", "R"),
            "wss://ml.test:8443/prefix/v3/experiments/E%2F1/runs/R/monitor");
  EXPECT_EQ(experimentRunStreamUrl("not a url", "E", "R"), std::nullopt);
}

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
    EXPECT_EQ(monitoring::endpointHost(c.endpoint), c.host) << c.endpoint;
    EXPECT_EQ(monitoring::regionOf(c.endpoint), c.region) << c.endpoint;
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
    EXPECT_EQ(monitoring::objectUrl(c.endpoint, c.bucket, c.key), c.expected);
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
    EXPECT_EQ(monitoring::storageErrorText(c.status, c.body), c.expected);
  }
}

}  // namespace
