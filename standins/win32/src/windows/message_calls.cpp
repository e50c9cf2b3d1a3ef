// The thread message queue: GetMessageW, PostMessageW, SendMessageW, DispatchMessageW.
#include "windows/window_table.h"

using namespace standin::windows;

extern "C" {

BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  if (message == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 is a failure although the return type is BOOL, so a loop that merely tests for nonzero
    // would carry on after it.
    return -1;
  }
  return currentQueue()->get(*message, window, filterMin, filterMax);
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }  // no keyboard: nothing to translate

LRESULT WINAPI DispatchMessageW(const MSG* message) {
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return callProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG posted{window, message, wParam, lParam, GetTickCount(), {0, 0}, 0};
  // A null window means the calling thread's own queue, which currentQueue makes if the thread has
  // none yet.
  if (window == nullptr) return currentQueue()->post(posted) ? TRUE : FALSE;
  Window record;
  // The record is a copy that shares ownership of the queue, so the queue outlives a window erased
  // in the meantime; post still refuses once the owner thread has ended.
  if (!findWindow(window, record) || !record.queue || !record.queue->post(posted)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  MSG quit{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, GetTickCount(), {0, 0}, 0};
  currentQueue()->post(quit);
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window record;
  if (!findWindow(window, record)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A same-thread send must bypass the queue: this thread would otherwise wait for a delivery that
  // it has to run itself.
  if (record.threadId == GetCurrentThreadId()) return callProcedure(window, message, wParam, lParam);
  Delivery delivery;
  delivery.message = message;
  delivery.wParam = wParam;
  delivery.lParam = lParam;
  auto reply = std::make_shared<SentReply>();
  delivery.reply = reply;
  if (!deliverTo(window, std::move(delivery))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Blocks until the owner runs the delivery inside its get, or until close answers 0 for it.
  return reply->wait();
}

}  // extern "C"
