/*
 * Tests checkRunManifest, which validates a run manifest locally, along with frameworkVersionText
 * and the creation and upload of a training definition through a fake platform. Manifests are
 * built from valid JSON pieces, and each case adds one problem, so the expected message shows
 * which check runs first. Each case runs in its own TestContext and ends in one of three ways:
 * valid, false with a FAILED message on err, or util::Stop with status 1. Validation must print
 * nothing on out and send no HTTP request. The definition tests check the exact requests recorded
 * by the fake HTTP layer.
 */
#include "training/manifest_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "training/definition_creation.h"
#include "training/frameworks.h"
#include "util/stop.h"

namespace {

// Manifest pieces: valid parts to which each case adds its one problem.
const std::string kS3 =
    R"({"endpoint_url":"e","access_key_id":"a","secret_access_key":"s"})";

// Wraps member strings in braces and puts a comma before every member but the first. out.size() >
// 1 is true only once something follows the brace, so join({"a","b"}) gives {a,b} and join({})
// gives {}.
std::string join(const std::vector<std::string>& members) {
  std::string out = "{";
  for (const auto& m : members) out += (out.size() > 1 ? "," : "") + m;
  return out + "}";
}

// Builds a training_data_reference member with name d and source bucket b. type is quoted, but
// connection is inserted raw, so it can be any JSON value, such as the [] in a stop case.
std::string dataRef(const std::string& type, const std::string& connection) {
  return R"("training_data_reference":{"name":"d","source":{"bucket":"b"},)"
         R"("type":")" +
         type + R"(","connection":)" + connection + "}";
}
// The same for training_results_reference, with target bucket r in place of name and source.
std::string resultsRef(const std::string& type, const std::string& connection) {
  return R"("training_results_reference":{"target":{"bucket":"r"},)"
         R"("type":")" +
         type + R"(","connection":)" + connection + "}";
}
// Valid s3 references holding the three keys of kS3, used wherever a case needs a reference to
// pass.
const std::string kData = dataRef("s3", kS3);
const std::string kResults = resultsRef("s3", kS3);

// A whole manifest whose model definition is `definition`.
std::string withModel(const std::string& definition) {
  // The model definition is inserted raw after both valid references, so only its own checks can
  // fail.
  return join({kData, kResults, R"("model_definition":)" + definition});
}
const std::string kFramework = R"("framework":{"name":"tf","version":"1.5"})";
// A model named m with the valid framework, which leaves only the execution section to test.
std::string withExecution(const std::string& execution) {
  return withModel(R"({"name":"m",)" + kFramework + R"(,"execution":)" +
                   execution + "}");
}

// A "nimbrel_objectstore" connection: the six keys, less `drop`, with
// `empty` set to "" and domain_name replaced by `domain` when given.
std::string sixKeys(const std::string& drop = "", const std::string& empty = "",
                    const std::string& domain = "") {
  std::vector<std::string> members;
  for (std::string key : {"auth_url", "user_name", "password", "region",
                          "domain_name", "project_id"}) {
    if (key == drop) continue;
    // The key named by empty gets an empty string, and every other key gets the value v.
    std::string value = key == empty ? R"("")" : R"("v")";
    // domain is inserted raw, so "12345" makes domain_name a JSON number and "null" a JSON null;
    // neither is a quoted string.
    if (key == "domain_name" && !domain.empty()) value = domain;
    members.push_back("\"" + key + "\":" + value);
  }
  return join(members);
}
// Only a data reference is present, so a problem in its connection must be reported before the
// results reference is found missing.
std::string osData(const std::string& connection) {
  return join({dataRef("nimbrel_objectstore", connection)});
}
// The valid data reference comes first, so the checks reach the results connection.
std::string osResults(const std::string& connection) {
  return join({kData, resultsRef("nimbrel_objectstore", connection)});
}
std::string s3Data(const std::string& connection) {
  return join({dataRef("s3", connection)});
}
// Results connections of s3 kind use the type s3_datastore, so both s3 type names are exercised.
std::string s3Results(const std::string& connection) {
  return join({kData, resultsRef("s3_datastore", connection)});
}

// Valid: checkRunManifest returns true. Message: it returns false and prints the message. Stop: it
// throws util::Stop.
enum class Outcome { Valid, Message, Stop };

struct Case {
  std::string manifest;
  Outcome outcome;
  std::string message;
};

Case fails(std::string manifest, std::string message) {
  return {std::move(manifest), Outcome::Message, std::move(message)};
}
Case passes(std::string manifest) {
  return {std::move(manifest), Outcome::Valid, ""};
}
Case stops(std::string manifest) {
  return {std::move(manifest), Outcome::Stop, ""};
}

// The checks both references' connections share, in the words of each.
std::vector<Case> connectionCases() {
  // Binds each reference name, as it appears in messages, to the builders that put a connection
  // under that reference with an s3 or an objectstore type.
  struct Reference {
    std::string name;
    std::string (*s3)(const std::string&);
    std::string (*objectStore)(const std::string&);
  } references[] = {{"training_data_reference", s3Data, osData},
                    {"training_results_reference", s3Results, osResults}};
  std::vector<Case> out;
  for (const auto& ref : references) {
    // Builds the empty-value message, which names the key and the reference it sits under.
    auto empty = [&ref](const std::string& key) {
      return "Manifest Error: Specify non-empty string values for " + key +
             " in the " + ref.name + " connection";
    };
    // Each s3 key alone with an empty value. The empty value is reported even though the other
    // keys are missing, and auth_url and userId are accepted as s3 keys.
    for (std::string key :
         {"endpoint_url", "aws_access_key_id", "access_key_id",
          "aws_secret_access_key", "secret_access_key", "auth_url", "userId"}) {
      out.push_back(fails(ref.s3(R"({")" + key + R"(":""})"), empty(key)));
    }
    // Each of the six keys is empty while the other five are set.
    for (std::string key : {"auth_url", "user_name", "password", "region",
                            "domain_name", "project_id"}) {
      out.push_back(fails(ref.objectStore(sixKeys("", key)), empty(key)));
    }
    // Each of these keys is missing while the rest are set and non-empty. Missing region and
    // project_id are listed in cases(), each alongside another problem.
    for (std::string key :
         {"auth_url", "user_name", "password", "domain_name"}) {
      out.push_back(fails(ref.objectStore(sixKeys(key)),
                          "Manifest Error: Missing " + key + " in " + ref.name +
                              " connection"));
    }
  }
  return out;
}

// Lists cases in the order the checks run: the data reference, its connection, the results
// reference, its connection and the model definition. Valid manifests come next, then those that
// stop.
std::vector<Case> cases() {
  // Consequences worked into the list: {"model_definition":{}} fails on the missing data
  // reference, so that reference is checked first. An array reference gives an invalid-format
  // message. A string source, a number for a string, a null key or a non-object
  // compute_configuration stops instead. The missing-key messages list the alternate s3 names in a
  // different order for each reference. A container alone, a numeric version of 1.5, and a null
  // framework name still pass.
  std::vector<Case> all = {
      // The data reference; it is checked before anything else.
      fails("{}",
            "Manifest Error: Deep learning models require a "
            "training_data_reference section to specify an Object Storage "
            "connection where the training data should be obtained"),
      fails(R"({"training_data_reference":[]})",
            "Manifest error: training_data_reference is in invalid format."),
      fails(R"({"training_data_reference":{}})",
            "Manifest Error: Missing name in training_data_reference"),
      fails(R"({"training_data_reference":{"name":""}})",
            "Manifest Error: Specify non-empty string values for name in the "
            "training_data_reference"),
      fails(R"({"training_data_reference":{"name":"d"}})",
            "Manifest Error: The training_data_reference source was not "
            "specified"),
      fails(R"({"training_data_reference":{"name":"d","source":{}}})",
            "Manifest Error: The training_data_reference source "
            "bucket/container was not specified"),
      fails(R"({"training_data_reference":{"name":"d","source":)"
            R"({"bucket":"","container":"c"}}})",
            "Manifest Error: Specify non-empty values for bucket in "
            "training_data_reference"),
      fails(R"({"training_data_reference":{"name":"d","source":)"
            R"({"bucket":"b","container":""}}})",
            "Manifest Error: Specify non-empty values for container in "
            "training_data_reference"),
      fails(R"({"training_data_reference":{"name":"d","source":)"
            R"({"container":"c"}}})",
            "Manifest Error: The training_data_reference source type was not "
            "specified"),
      fails(join({dataRef("S3", kS3)}),
            "Manifest Error: Object Storage connections for Deep Learning "
            "training must be of type s3,s3_datastore or nimbrel_objectstore"),
      // The data reference's connection, key groups (with the cases both
      // references share in connectionCases).
      fails(R"({"training_data_reference":{"name":"d","source":)"
            R"({"bucket":"b"},"type":"s3"}})",
            "Manifest Error: The training_data_reference connection was not "
            "specified"),
      // An empty password is reported before the missing endpoint.
      fails(s3Data(R"({"password":"","userId":"u"})"),
            "Manifest Error: Specify non-empty string values for password in "
            "the training_data_reference connection"),
      fails(s3Data(R"({"userId":"u","password":"p"})"),
            "Manifest Error: Missing endpoint_url/auth_url in "
            "training_data_reference connection"),
      fails(s3Data(R"({"auth_url":"u","password":"p"})"),
            "Manifest Error: Missing access_key_id/userId/aws_access_key_id in "
            "training_data_reference connection"),
      fails(s3Data(R"({"endpoint_url":"e","access_key_id":"a"})"),
            "Manifest Error: Missing "
            "secret_access_key/password/aws_secret_access_key in "
            "training_data_reference connection"),
      // The data reference's connection, the six keys (with the cases
      // both references share in connectionCases).
      // Only presence counts while a key is missing: the empty auth_url
      // goes unreported.
      fails(osData(sixKeys("region", "auth_url")),
            "Manifest Error: Missing region in training_data_reference "
            "connection"),
      fails(osData(sixKeys("", "", "12345")),
            "Manifest Error: domain_name should be a string in quotes"),
      fails(osData(sixKeys("project_id", "", "12345")),
            "Manifest Error: domain_name should be a string in quotes"),
      fails(osData(sixKeys("project_id", "auth_url")),
            "Manifest Error: Missing project_id in training_data_reference "
            "connection"),

      // The results reference.
      fails(join({kData}),
            "Manifest Error: Deep learning models require a "
            "training_results_reference section to specify an Object Storage "
            "connection where the trained model and logs should be written"),
      fails(join({kData, R"("training_results_reference":"r")"}),
            "Manifest error: training_results_reference is in invalid format."),
      fails(join({kData, R"("training_results_reference":{})"}),
            "Manifest Error: The training_results_reference target was not "
            "specified"),
      fails(join({kData, R"("training_results_reference":{"target":{}})"}),
            "Manifest Error: The training_results_reference source "
            "bucket/container was not specified"),
      fails(join({kData, R"("training_results_reference":{"target":)"
                         R"({"bucket":""}})"}),
            "Manifest Error: Specify non-empty values for bucket in "
            "training_results_reference"),
      fails(join({kData, R"("training_results_reference":{"target":)"
                         R"({"container":""}})"}),
            "Manifest Error: Specify non-empty values for container in "
            "training_results_reference"),
      fails(join({kData, R"("training_results_reference":{"target":)"
                         R"({"bucket":"r"}})"}),
            "Manifest Error: The training_results_reference target type was "
            "not specified"),
      fails(join({kData, resultsRef("swift", kS3)}),
            "Manifest Error: Object Storage connections for Deep Learning "
            "training must be of type s3,s3_datastore or nimbrel_objectstore"),
      fails(join({kData, R"("training_results_reference":{"target":)"
                         R"({"bucket":"r"},"type":"nimbrel_objectstore"})"}),
            "Manifest Error: The training_results_reference connection was not "
            "specified"),
      fails(s3Results(R"({"password":""})"),
            "Manifest Error: Specify non-empty string values for password in "
            "the training_results_reference connection"),
      fails(s3Results(R"({"access_key_id":"a","password":"p"})"),
            "Manifest Error: Missing endpoint_url/auth_url in "
            "training_results_reference connection"),
      fails(s3Results(R"({"endpoint_url":"e","password":"p"})"),
            "Manifest Error: Missing aws_access_key_id/userId/access_key_id in "
            "training_results_reference connection"),
      fails(s3Results(R"({"endpoint_url":"e","aws_access_key_id":"a"})"),
            "Manifest Error: Missing "
            "aws_secret_access_key/password/secret_access_key in "
            "training_results_reference connection"),
      fails(osResults(sixKeys("region")),
            "Manifest Error: Missing region in training_results_reference "
            "connection"),
      fails(osResults(sixKeys("", "", "null")),
            "Manifest Error: domain_name should be a string in quotes"),
      fails(osResults(sixKeys("project_id")),
            "Manifest Error: Missing project_id in training_results_reference "
            "connection"),

      // The model definition, after both references.
      fails(join({kData, kResults}),
            "Manifest Error: Manifest file does not contain model_definition "
            "field"),
      fails(withModel("{}"),
            "Manifest Error: Model definition name is not set"),
      fails(withModel(R"({"name":""})"),
            "Manifest Error: Model definition name cannot be empty"),
      fails(withModel(R"({"name":"m"})"),
            "Manifest Error: The manifest file does not contain framework"),
      fails(withModel(R"({"name":"m","framework":{"name":"tf"}})"),
            "Manifest Error: The framework name/version was not specified"),
      fails(withModel(R"({"name":"m","framework":{"version":"1"}})"),
            "Manifest Error: The framework name/version was not specified"),
      fails(withModel(R"({"name":"m",)" + kFramework + "}"),
            "Manifest Error: The manifest file does not contain execution "
            "field"),
      fails(withExecution("{}"),
            "Manifest Error: The command to invoke the Deep Learning training "
            "was not specified"),
      fails(withExecution(R"({"command":""})"),
            "Manifest Error: The command to invoke the Deep Learning training "
            "cannot be empty"),
      fails(withExecution(R"({"command":"c","compute_configuration":{}})"),
            "Manifest Error: The name field is not specified under "
            "compute_configuration"),
      fails(withExecution(
                R"({"command":"c","compute_configuration":{"name":"k80x8"}})"),
            "Manifest Error: The value of compute_configuration name should be "
            "either k80, k80x2, k80x4, p100, p100x2, v100, v100x2"),
      fails(withExecution(
                R"({"command":"c","compute_configuration":{"name":"K80"}})"),
            "Manifest Error: The value of compute_configuration name should be "
            "either k80, k80x2, k80x4, p100, p100x2, v100, v100x2"),
      // A missing data reference is reported even with nothing else there.
      fails(R"({"model_definition":{}})",
            "Manifest Error: Deep learning models require a "
            "training_data_reference section to specify an Object Storage "
            "connection where the training data should be obtained"),

      // Valid manifests.
      passes(withExecution(R"({"command":"c"})")),
      passes(withExecution(
          R"({"command":"c","compute_configuration":{"name":"v100x2"}})")),
      passes(
          join({R"("training_data_reference":{"name":"d","source":)"
                R"({"container":"c"},"type":"s3","connection":)" +
                    kS3 + "}",
                kResults,
                R"("model_definition":{"name":"m","framework":)"
                R"({"name":"","version":1.5},"execution":{"command":"c"}})"})),
      passes(join(
          {dataRef("s3_datastore",
                   R"({"auth_url":"u","userId":"i","password":"p"})"),
           resultsRef("nimbrel_objectstore", sixKeys()),
           R"("model_definition":{"name":"m","framework":)"
           R"({"name":null,"version":null},"execution":{"command":"c"}})"})),

      // Values of a kind the checks cannot work with stop the command.
      stops("[]"),
      stops("not json"),
      stops(s3Data(R"({"endpoint_url":"e","access_key_id":null})")),
      stops(
          R"({"training_data_reference":{"name":"d","source":{"bucket":7}}})"),
      stops(R"({"training_data_reference":{"name":7}})"),
      stops(R"({"training_data_reference":{"name":"d","source":"b"}})"),
      stops(join({dataRef("s3", "[]")})),
      stops(osData(R"({"auth_url":"u","user_name":"n","password":1,)"
                   R"("region":"r","domain_name":"d","project_id":"p"})")),
      stops(withExecution(R"({"command":"c","compute_configuration":"k80"})")),
  };
  // The shared connection cases go after the rest. Each case runs in its own context, so their
  // order does not change results.
  for (Case& c : connectionCases()) all.push_back(std::move(c));
  return all;
}

TEST(CheckRunManifest, ReportsTheFirstProblemInStepOrder) {
  for (const Case& c : cases()) {
    // A new context per case keeps out, err and the recorded requests from carrying over.
    testing_support::TestContext t;
    // Labels any failure with the manifest being checked.
    SCOPED_TRACE(c.manifest);
    // Both flags start false, so a thrown Stop leaves valid false, as the Stop outcome expects.
    bool valid = false;
    bool stopped = false;
    try {
      valid = training::checkRunManifest(t.ctx, c.manifest);
    } catch (const util::Stop& stop) {
      stopped = true;
      // A Stop carries an exit status, and every stopping manifest here must give 1.
      EXPECT_EQ(stop.status(), 1);
    }
    EXPECT_EQ(stopped, c.outcome == Outcome::Stop);
    EXPECT_EQ(valid, c.outcome == Outcome::Valid);
    // The message is framed the way Ui::failed writes it without colours: FAILED, the message,
    // then a blank line.
    EXPECT_EQ(t.err.str(), c.outcome == Outcome::Message
                               ? "FAILED\n" + c.message + "\n\n"
                               : "");
    EXPECT_EQ(t.out.str(), "");
    // Validation is local and must never reach the platform.
    EXPECT_TRUE(t.http.requests.empty());
  }
}

// Numbers are rounded to one decimal: 0.96 becomes 1.0 and 1.25 becomes 1.2, so an exact tie is
// not rounded up. A quoted string comes back without its quotes.
TEST(FrameworkVersionText, NumbersGetOneDecimal) {
  struct {
    const char* json;
    const char* text;
  } cases[] = {{"2", "2.0"},    {"1.5", "1.5"},  {"1.10", "1.1"},
               {"1.25", "1.2"}, {"0.96", "1.0"}, {"-3", "-3.0"},
               {"\"1\"", "1"},  {"\"\"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(training::frameworkVersionText(service::parseJson(c.json)),
              c.text)
        << c.json;
  }
  // Booleans, null, arrays and objects are not versions, and each one stops the command.
  for (const char* other : {"true", "null", "[1]", "{}"}) {
    EXPECT_THROW(training::frameworkVersionText(service::parseJson(other)),
                 util::Stop)
        << other;
  }
}

// The operations `store training-definitions` builds on: the definition
// manifest sent with its single runtime as a list, the reference returned,
// and the content streamed with that reference's authorization.
TEST(DefinitionCreation, CreateFromManifestThenUpload) {
  testing_support::TestContext t;
  t.withCredentials();
  // The fake answers the token request with tok, which comes back as "Bearer tok".
  t.acceptToken("tok");
  // The definition guid contains a slash, which the upload path must carry percent-encoded as
  // d%2F1.
  t.http.on("POST", "/v3/ml_assets/training_definitions", 201,
            R"({"metadata":{"guid":"d/1"},"entity":{)"
            R"("training_definition_version":{"guid":"v1"}}})");
  t.http.on("PUT",
            "/v3/ml_assets/training_definitions/d%2F1/versions/v1/content", 200,
            "{}");
  // The manifest gives runtimes as one object; the request body must wrap it in a list.
  auto ref = training::createDefinitionFromManifest(
      t.ctx, R"({"name":"n","framework":{"version":1.5,"name":"tf",)"
             R"("runtimes":{"name":"python","version":"3.5"}},"command":"c"})");
  // The returned reference holds both guids and the authorization value built from the accepted
  // token.
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->definitionId, "d/1");
  EXPECT_EQ(ref->versionId, "v1");
  EXPECT_EQ(ref->authorization, "Bearer tok");
  // The upload reuses the reference's authorization, so no second token request appears.
  EXPECT_TRUE(
      training::uploadDefinitionContent(t.ctx, "/data/model.zip", *ref));

  ASSERT_EQ(t.http.requests.size(), 4u);  // probe, token, create, upload
  const auto& create = t.http.requests[2];
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.url, "https://ml.test/v3/ml_assets/training_definitions");
  // The body is compared byte for byte, and its keys come out in alphabetical order at both
  // levels.
  EXPECT_EQ(
      create.body,
      R"({"command":"c","framework":{"name":"tf","runtimes":)"
      R"([{"name":"python","version":"3.5"}],"version":1.5},"name":"n"})");
  const auto& upload = t.http.requests[3];
  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(upload.url,
            "https://ml.test/v3/ml_assets/training_definitions/d%2F1/versions/"
            "v1/content");
  // The file is sent by path: bodyFile names it and the in-memory body stays empty.
  EXPECT_EQ(upload.bodyFile, std::optional<std::string>("/data/model.zip"));
  EXPECT_EQ(upload.body, "");
  // The upload headers must match exactly, so an extra or missing header fails the test.
  transport::Headers expected{{"Authorization", "Bearer tok"},
                              {"Content-Type", "application/octet-stream"},
                              {"X-Qorix-User-Client", "CLI"},
                              {"ML-Instance-ID", "inst"}};
  EXPECT_EQ(upload.headers, expected);
  // A success prints nothing on either stream.
  EXPECT_EQ(t.out.str(), "");
  EXPECT_EQ(t.err.str(), "");
}

TEST(DefinitionCreation, RefusalsAndMissingCredentials) {
  {  // refused create: reported, no reference
    testing_support::TestContext t;
    t.withCredentials();
    t.acceptToken();
    // A 400 response whose errors list holds the message that err shows.
    t.http.on("POST", "/v3/ml_assets/training_definitions", 400,
              R"({"errors":[{"message":"no"}]})");
    // A framework without runtimes is still sent, so the refusal comes from the platform.
    EXPECT_FALSE(
        training::createDefinitionFromManifest(t.ctx, R"({"framework":{}})"));
    EXPECT_EQ(t.err.str(), "FAILED\nno\n\n");
  }
  {  // refused upload: sent, reported, false
    testing_support::TestContext t;
    t.withCredentials();
    // No token is accepted here. The reference already carries its authorization, so the only
    // recorded request is the upload.
    t.http.on("PUT", "/v3/ml_assets/training_definitions/d/versions/v/content",
              413, R"({"description":"too big"})");
    EXPECT_FALSE(
        training::uploadDefinitionContent(t.ctx, "f", {"d", "v", "Bearer x"}));
    EXPECT_EQ(t.http.requests.size(), 1u);
    EXPECT_EQ(t.err.str(), "FAILED\ntoo big\n\n");
  }
  {  // no credentials: nothing sent
    testing_support::TestContext t;
    // Without credentials, the upload returns false before any request is made.
    EXPECT_FALSE(
        training::uploadDefinitionContent(t.ctx, "f", {"d", "v", "Bearer x"}));
    EXPECT_TRUE(t.http.requests.empty());
  }
  {  // a created definition without usable ids: stop
    testing_support::TestContext t;
    t.withCredentials();
    t.acceptToken();
    // The create succeeds with 201 but returns an empty definition guid, so no usable reference
    // exists and the call stops instead of returning one.
    t.http.on("POST", "/v3/ml_assets/training_definitions", 201,
              R"({"metadata":{"guid":""},"entity":{)"
              R"("training_definition_version":{"guid":"v"}}})");
    EXPECT_THROW(
        training::createDefinitionFromManifest(t.ctx, R"({"framework":{}})"),
        util::Stop);
  }
  // Manifests whose framework is not an object, is missing, or has runtimes as an empty list stop
  // before any request is sent.
  for (const char* manifest : {R"({"framework":[]})", R"({"name":"n"})",
                               R"({"framework":{"runtimes":[]}})"}) {
    testing_support::TestContext t;
    t.withCredentials();
    EXPECT_THROW(training::createDefinitionFromManifest(t.ctx, manifest),
                 util::Stop)
        << manifest;
    EXPECT_TRUE(t.http.requests.empty());
  }
}

}  // namespace
