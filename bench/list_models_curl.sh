#!/bin/sh
# What `machine-learning list models` does, as a shell script: the
# connectivity probe, the token request and the list request with curl, the
# table with jq (sort_by created_at, @tsv) and column. Used as the baseline
# by list_models_vs_curl.sh and large_listing.sh; needs the ML_* variables
# and SSL_CERT_FILE of a running sandbox.
set -eu
tab=$(printf '\t')
echo "Fetching the list of models ..."
curl -sS --fail --cacert "$SSL_CERT_FILE" -o /dev/null "$ML_PROBE_URL"
token=$(curl -sS --fail --cacert "$SSL_CERT_FILE" -u "$ML_USERNAME:$ML_PASSWORD" \
          "$ML_ENV/v3/identity/token" | jq -r .token)
curl -sS --fail --cacert "$SSL_CERT_FILE" -H "Authorization: Bearer $token" \
     -H "Content-Type: application/json" -H "X-Qorix-User-Client: CLI" \
     "$ML_ENV/v3/qorix_instances/$ML_INSTANCE/published_models" |
  jq -r '(["SI No", "Model Id", "Model Type", "Model Name", "created_at"] | @tsv),
         (.resources | sort_by(.metadata.created_at) | to_entries[]
          | [.key + 1, .value.metadata.guid, .value.entity.model_type,
             .value.entity.name, .value.metadata.created_at] | @tsv)' |
  column -t -s "$tab" -o '   ' |
  awk '{ print } END { printf "\n%d records found.\nOK\nList models successful\n", NR - 1 }'
