/*
 * Holds the sample manifests that generate-manifest writes or prints. Each kind is paired with a
 * file name and a YAML text built from raw string literals. Texts that need an address splice in
 * one of the endpoint constants, so the service samples follow the plugin's own default service
 * address. samples() builds the table once, on first use, and findSample looks a kind up in it;
 * the pointers it returns stay valid for the rest of the program.
 */
#include "manifests/samples.h"

#include "service/credentials.h"

namespace manifests {

namespace {

// The addresses written into the samples, for the user to keep or replace
// with their own. The service's public endpoint is the same default the
// plugin itself uses.
constexpr const char* kServiceEndpoint = service::kDefaultServiceUrl;
// One regional instance of the service.
constexpr const char* kRegionalServiceEndpoint =
    "https://eu-de.ml.vorlane.cloud";
// Object storage: the public cross-region endpoint, and one regional one.
// The second label names the signing region ("eu", "eu-de").
constexpr const char* kObjectStorageEndpoint =
    "https://s3.eu.objectstorage.vorlane.cloud";
constexpr const char* kRegionalObjectStorageEndpoint =
    "https://s3.eu-de.objectstorage.vorlane.cloud";

// Each text is written byte for byte: line feeds only, a line break after the
// last line, no trailing blanks. Keep the credential keys empty.

std::string trainingDefinitions() {
  // The concatenation starts with std::string because a raw literal and a const char* cannot be
  // added to each other; each later + then extends a string. The endpoint is spliced in right
  // after "endpoint_url: ", so it stays on that line and the literal that follows begins with the
  // line break.
  return std::string(R"yml(name: training-definition1
description: This is a sample training-definition
framework:
#framework name and version (supported list of frameworks available at 'nb ml list frameworks')
  name: tensorflow
  version: '1.5'
  runtimes:
    name: python
    version: '3.5'
command: python3 convolutional_network.py --trainImagesFile ${DATA_DIR}/train-images-idx3-ubyte.gz --trainLabelsFile ${DATA_DIR}/train-labels-idx1-ubyte.gz --testImagesFile ${DATA_DIR}/t10k-images-idx3-ubyte.gz  --testLabelsFile ${DATA_DIR}/t10k-labels-idx1-ubyte.gz --learningRate 0.001 --trainingIters 200000
training_data_reference:
#Source object connection credentials
- name: training-data-reference_name
  connection:
    endpoint_url: )yml") +
         kObjectStorageEndpoint + R"yml(
    access_key_id:
    secret_access_key:
  source:
    bucket: source_bucket
    type: s3
)yml";
}

// Two training references point at training definitions below the default service endpoint. The
// hyper-parameter optimisation block sits in YAML comments, so as written the file carries no such
// settings. The results target uses the cross-region object storage endpoint.
std::string experiments() {
  return std::string(R"yml(tags:
- value: TagValue
  description: This is a sample description
settings:
  name: Experiment1
  description: This is a sample experiment
training_references:
#Training-definitions to be included in the experiment
#Two training_definitions are included as a part of this experiment
# add more if needed.
- name: model1
#Edit the training_definition_url with the required training-definition guid
  training_definition_url: )yml") +
         kServiceEndpoint +
         R"yml(/v3/ml_assets/training_definitions/6e973044-eadd-42f4-9657-45c0c56764863
  compute_configuration:
#Valid values for name - k80/k80x2/k80x4/p100/p100x2/v100/v100x2
      name: k80
#####Hyper Parameter Optimization#####
#  hyper_parameters_optimization:
#    method:
#      name: random
#      parameters:
#      - name: filename
#        string_value: val_dict_list.json
#      - name: time_interval
#        string_value: steps
#      - name: objective
#        string_value: accuracy
#      - name: maximize_or_minimize
#        string_value: maximize
#      - name: num_optimizer_steps
#        int_value: 2
#    hyper_parameters:
#    - name: learning_rate
#      double_range:
#        min_value: 0.005
#        max_value: 0.02
#        step: 0.001
- name: model2
#Edit the training_definition_url with the required training-definition guid
  training_definition_url: )yml" +
         kServiceEndpoint +
         R"yml(/v3/ml_assets/training_definitions/9e038155-eadd-42f4-9657-45c0c56764863
  compute_configuration:
      name: k80
training_results_reference:
#Target connection object credentials
  name: training-results-reference_name
  connection:
    endpoint_url: )yml" +
         kObjectStorageEndpoint + R"yml(
    access_key_id:
    secret_access_key:
  target:
    bucket: target_bucket
  type: s3
)yml";
}

// A single run: the model definition with its execution command and compute size, plus a data
// source and a results target, both at the cross-region object storage endpoint.
std::string trainingRuns() {
  return std::string(R"yml(model_definition:
  framework:
#framework name and version (supported list of frameworks available at 'nb ml list frameworks')
   name: tensorflow
   version: '1.5'
   runtimes:
     name: python
     version: '3.5'
#name of the training-run
  name: training-run1
  description: This is a sample training-run
  execution:
#Command to execute
    command: python3 convolutional_network.py --trainImagesFile ${DATA_DIR}/train-images-idx3-ubyte.gz --trainLabelsFile ${DATA_DIR}/train-labels-idx1-ubyte.gz --testImagesFile ${DATA_DIR}/t10k-images-idx3-ubyte.gz  --testLabelsFile ${DATA_DIR}/t10k-labels-idx1-ubyte.gz --learningRate 0.001 --trainingIters 200000
    compute_configuration:
#Valid values for name - k80/k80x2/k80x4/p100/p100x2/v100/v100x2
      name: k80
training_data_reference:
#Source connection object credentials
  name: training-data-reference_name
  connection:
    endpoint_url: )yml") +
         kObjectStorageEndpoint + R"yml(
    access_key_id:
    secret_access_key:
  source:
    bucket: source_bucket
  type: s3
training_results_reference:
#Target connection object credentials
  name: training-results-reference_name
  connection:
    endpoint_url: )yml" +
         kObjectStorageEndpoint + R"yml(
    access_key_id:
    secret_access_key:
  target:
    bucket: target_bucket
  type: s3
)yml";
}

// The only splice is the regional service endpoint. <RUNTIME-ID> is written literally, so the line
// reads "runtime_url: ", then the regional endpoint, then "/v4/runtimes/<RUNTIME-ID> #optional".
std::string storeTrainingRuns() {
  return std::string(R"yml(tags:
- value: sample-tag
  description: sample-description
name: sample-name
description: sample-description
author:
  name: Qorix-CLI
runtime_url: )yml") +
         kRegionalServiceEndpoint + R"yml(/v4/runtimes/<RUNTIME-ID> #optional
)yml";
}

// A patch list with one operation, which adds a training reference at index 1 of
// training_references.
std::string updateExperiments() {
  return std::string(R"yml(#Operation to be performed
- op: add
#Path to the field to be updated
  path: "/training_references/1"
#Value of the field to be updated
  value:
    name: additional_training-run
    compute_configuration:
#Valid values for name - k80/k80x2/k80x4/p100/p100x2/v100/v100x2
      name: k80
    training_definition_url: )yml") +
         kServiceEndpoint +
         R"yml(/v3/ml_assets/training_definitions/aa7e66e3-d830-4fc6-8912-eae679eefa34/content
    command: python3 convolutional_network.py --trainImagesFile ${DATA_DIR}/train-images-idx3-ubyte.gz --trainLabelsFile ${DATA_DIR}/train-labels-idx1-ubyte.gz --testImagesFile ${DATA_DIR}/t10k-images-idx3-ubyte.gz --testLabelsFile ${DATA_DIR}/t10k-labels-idx1-ubyte.gz --learningRate 0.001 --trainingIters 200000
)yml";
}

// Input and output both use the regional object storage endpoint, not the cross-region one used by
// the training samples.
std::string batchScoring() {
  return std::string(R"yml(input:
  type: cloudobjectstorage
  source:
    bucket: source-bucket
  connection:
    access_key:
    secret_key:
    url: )yml") +
         kRegionalObjectStorageEndpoint + R"yml(
output:
  type: cloudobjectstorage
  target:
    bucket: target-bucket
  connection:
    access_key:
    secret_key:
    url: )yml" +
         kRegionalObjectStorageEndpoint + R"yml(
)yml";
}

// There is no address to insert, so the whole text is one literal.
std::string createLibrary() {
  return std::string(R"yml(name: libraries_custom
description: custom libraries for scoring
version: '1.0'
platform:
  name: python
  versions:
  - '3.5'
)yml");
}

// A patch list with one operation, which replaces the library's name.
std::string updateLibrary() {
  return std::string(R"yml(- op: replace
  path: "/name"
  value: libraries_python
)yml");
}

// "{baseUrl}" is written literally; nothing in this code replaces it.
std::string createRuntime() {
  return std::string(R"yml(name: runtime_spec_python_3.5
description: runtime spec created for custom libraries
platform:
  name: python
  version: '3.5'
custom_libraries:
  urls:
  - "{baseUrl}/v4/libraries/46dc9cf1-252f-424b-b52d-5cdd9814987f"
)yml");
}

// A patch list with one operation, which replaces the runtime's platform version.
std::string updateRuntime() {
  return std::string(R"yml(- op: replace
  path: "/platform/version"
  value: '3.6'
)yml");
}

}  // namespace

// This is a function-local static, so the table is built once, on the first call, and the language
// makes that initialisation thread-safe. The order of the entries here is the order in which
// generate-manifest collects the kinds for its did-you-mean hint. Callers may keep the returned
// reference.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> all{
      {"training-definitions", "training-definitions.yml",
       trainingDefinitions()},
      {"experiments", "experiments.yml", experiments()},
      {"training-runs", "training-runs.yml", trainingRuns()},
      {"store-training-runs", "store-training-runs.yml", storeTrainingRuns()},
      {"update-experiments", "update-experiments.yml", updateExperiments()},
      {"batch", "batch.yml", batchScoring()},
      {"libraries", "libraries.yml", createLibrary()},
      {"update-libraries", "update-libraries.yml", updateLibrary()},
      {"runtimes", "runtimes.yml", createRuntime()},
      {"update-runtimes", "update-runtimes.yml", updateRuntime()},
  };
  return all;
}

// The search is linear and needs an exact match on the kind; the first match wins. An unknown kind
// gives nullptr, which generate-manifest answers with usage text.
const Sample* findSample(std::string_view kind) {
  for (const auto& sample : samples()) {
    if (sample.kind == kind) return &sample;
  }
  return nullptr;
}

}  // namespace manifests
