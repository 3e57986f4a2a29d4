// A platform call handed to the main thread, which owns the device: the call layers' "Async"
// wrappers run it here, or post it and wait when a loader thread asks.
#pragma once

#include <type_traits>

#include "VzASyncLoad.h"

namespace VuZor {

// The request first, then the call with its arguments captured in the method's order. It lives in
// the loader thread's frame, which is suspended until it has run.
template <class Call>
struct POSTED_CALL {
  ASYNCLOAD_MAIN_REQUEST Request;
  Call* Body;
};

template <class Call>
int Graphics_RunPostedCall(ASYNCLOAD_MAIN_REQUEST* request) {
  return (*reinterpret_cast<POSTED_CALL<Call>*>(request)->Body)();
}

// Runs `call` here, or on the main thread when `posted`; a call without a result yields 0.
template <class Call>
int Graphics_RunOrPost(int posted, Call call) {
  auto run = [&call]() -> int {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      return 0;
    } else {
      return static_cast<int>(call());
    }
  };
  if (!posted) return run();
  POSTED_CALL<decltype(run)> request{{&Graphics_RunPostedCall<decltype(run)>, 0, 0}, &run};
  return ASyncLoad_RequestMainThread(&request.Request);
}

}  // namespace VuZor
