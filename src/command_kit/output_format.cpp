/*
 * Helpers through which a command stores its result on ctx.ui. keepResult turns a resource into
 * its wire form only in json mode. keepReply and keepResourceAt first decode or fetch and then go
 * through keepResult.
 */
#include "command_kit/output_format.h"

#include "service/session.h"

namespace command_kit {

using service::Context;
using service::Document;
using service::Request;
using service::wireJsonOrStop;

void sayNextStep(Context& ctx, std::string_view step) {
  ctx.ui.setNextStep(std::string(step));
}

void keepResult(Context& ctx, const Document& resource) {
  if (jsonOutput(ctx)) ctx.ui.setResult(wireJsonOrStop(resource));
}

void keepReply(Context& ctx, const std::string& body) {
  if (jsonOutput(ctx)) keepResult(ctx, decodeReply(ctx, body));
}

bool refuseJsonOutput(Context& ctx, std::string_view form) {
  if (!jsonOutput(ctx)) return false;
  ctx.ui.failed("'nb ml " + std::string(form) +
                "' has no JSON output: leave out --output json.");
  return true;
}

bool keepResourceAt(Context& ctx, const std::string& path) {
  if (!jsonOutput(ctx)) return true;
  // A refused read returns false, and no result is kept.
  auto reply = call(ctx, Request("GET", path), "", {200});
  if (!reply) return false;
  keepResult(ctx, decodeReply(ctx, reply->body));
  return true;
}

}  // namespace command_kit
