// The one symbol the network module exports.
#include "transport/module/beast_websocket.h"
#include "transport/module/curl_http.h"
#include "transport/module/curl_url.h"
#include "transport/net_abi.h"

extern "C" __attribute__((visibility("default"))) const ml_net_api*
ml_net_module(void) {
  static const ml_net_api api = {
      ML_NET_ABI_VERSION,
      &transport::module::httpPerform,
      &transport::module::wsOpen,
      &transport::module::wsReceive,
      &transport::module::wsClose,
      &transport::module::urlSplit,
      &transport::module::httpStart,
      &transport::module::httpFinish,
      &transport::module::wsStart,
      &transport::module::wsFinish,
  };
  return &api;
}
