// WebSocket streams over TLS through Boost.Beast.
#pragma once

#include <cstddef>

#include "transport/net_abi.h"

namespace transport::module {

// See ml_net_api. None of these throws.
ml_ws* wsOpen(const ml_ws_config* config, char* error, std::size_t errorLen,
              int* reported, ml_cause* cause) noexcept;
int wsReceive(ml_ws* ws, ml_sink_fn sink, void* sinkCtx, ml_wait_fn wait,
              void* waitCtx, char* error, std::size_t errorLen) noexcept;
void wsClose(ml_ws* ws) noexcept;
ml_ws_job* wsStart(const char* url) noexcept;
ml_ws* wsFinish(ml_ws_job* job, const ml_ws_config* config, char* error,
                std::size_t errorLen, int* reported, ml_cause* cause) noexcept;

}  // namespace transport::module
