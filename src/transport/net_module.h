// The real network: HTTP and WebSocket through the network module, which is
// opened on first use so that commands without network never load it.
#pragma once

#include <string>

#include "transport/http.h"
#include "transport/net_abi.h"
#include "transport/websocket.h"

namespace transport {

class ModuleNetwork : public HttpClient, public WebSocketConnector {
 public:
  // `moduleDir` is where machine-learning-net.so is looked for first.
  explicit ModuleNetwork(std::string moduleDir);

  HttpResponse send(const HttpRequest& request) override;
  HttpResponse send(const HttpRequest& request, const BodySink& sink,
                    const ProgressFn& progress) override;
  // Started in the module at once: connected, and held there unsent.
  std::unique_ptr<PreparedRequest> prepare(const HttpRequest& request) override;
  std::unique_ptr<WebSocket> open(const WebSocketConfig& config) override;
  // Connected on a thread in the module while the caller goes on.
  std::unique_ptr<PendingStream> openAhead(const std::string& url) override;

 private:
  const ml_net_api& api();
  HttpResponse perform(const HttpRequest& request, void* sinkState,
                       const ProgressFn* progress);

  std::string moduleDir_;
  const ml_net_api* api_ = nullptr;
};

// The directory of the running executable.
std::string executableDir();

// The network module found in or below `moduleDir`; ModuleUnavailable when
// there is none that matches this executable.
const ml_net_api& loadNetModule(const std::string& moduleDir);

// The network module beside the running executable, loaded on first use.
const ml_net_api& netModule();

}  // namespace transport
