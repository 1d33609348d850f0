/*
 * Keeps one list of message handlers for all windows and offers messages to it. The first handler
 * that wants a message takes it, and later ones are not asked.
 */
#include "core/window/window.h"

#include <algorithm>
#include <mutex>

#include "core/base/strings.h"

namespace zr {

namespace {

std::mutex& HandlerMutex() {
    static std::mutex m;
    return m;
}

std::vector<WindowMessageHandler*>& Handlers() {
    static std::vector<WindowMessageHandler*> handlers;
    return handlers;
}

}  // namespace

void WindowBase::AddHandler(WindowMessageHandler* handler) {
    if (!handler) return;
    std::lock_guard<std::mutex> l(HandlerMutex());
    Handlers().push_back(handler);
}

void WindowBase::RemoveHandler(WindowMessageHandler* handler) {
    std::lock_guard<std::mutex> l(HandlerMutex());
    EraseFirstPointer(Handlers(), handler);
}

bool WindowBase::Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    std::vector<WindowMessageHandler*> handlers;
    {
        std::lock_guard<std::mutex> l(HandlerMutex());
        // Handlers run on a copy, without the mutex, so they can add or remove handlers
        // themselves; such changes count from the next dispatch.
        handlers = Handlers();
    }
    for (WindowMessageHandler* h : handlers)
        if (h->Wants(message)) {
            intptr_t r = h->Handle(*this, message, wParam, lParam);
            if (result) *result = r;
            return true;
        }
    return false;
}

}  // namespace zr
