#include "script/script_scheduler.h"

#include <cstring>

#include "core/objects/step_messages.h"

namespace zr {

zrVMScheduler::zrVMScheduler(std::unique_ptr<ScriptVM> machine, std::unique_ptr<ScriptProgram> program)
    : program_(std::move(program)), machine_(std::move(machine)) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    if (!machine_) machine_ = std::make_unique<ScriptVM>();
    machine_->SetScheduler(this);
    machine_->SetProgram(program_.get());
}

zrVMScheduler::~zrVMScheduler() {
    ScriptContext* c = latest_;
    while (c) {
        ScriptContext* next = c->next;
        delete c;
        c = next;
    }
    earliest_ = latest_ = nullptr;
    machine_->SetScheduler(nullptr);
}

void zrVMScheduler::Schedule(ScriptContext* context, double seconds) {
    if (!context) return;
    if (!(seconds > 0.0)) seconds = 0.0;
    context->wake = clock_ + seconds;
    context->queuedIn = step_;
    context->next = context->prev = nullptr;
    // From the latest end towards the earliest, past every context that wakes later.
    ScriptContext* c = latest_;
    while (c && context->wake < c->wake)
        c = c->next;
    if (c) {
        // c wakes no later: the new context goes just before it, on the latest side.
        context->next = c;
        context->prev = c->prev;
        if (c->prev) c->prev->next = context;
        c->prev = context;
        if (c == latest_) latest_ = context;
    } else {
        context->prev = earliest_;
        if (earliest_) earliest_->next = context;
        earliest_ = context;
        if (!latest_) latest_ = context;
    }
}

void zrVMScheduler::Unlink(ScriptContext* context) {
    if (context->prev) context->prev->next = context->next;
    if (context->next) context->next->prev = context->prev;
    if (earliest_ == context) earliest_ = context->prev;
    if (latest_ == context) latest_ = context->next;
    context->next = context->prev = nullptr;
}

void zrVMScheduler::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    float dt = 0.0f;
    std::memcpy(&dt, payload, sizeof dt);
    if (!(dt > 0.0f)) return;  // time never runs back (nor does a NaN step move it)
    clock_ += dt;
    const uint64_t step = ++step_;
    machine_->BeginFrame();
    StartPendingMains();
    // Wake times never lie before the clock they were queued at, so what sleeps again in this step
    // is not due before the next one; the step test keeps it so should the clock ever say otherwise.
    while (earliest_ && clock_ > earliest_->wake && earliest_->queuedIn != step && machine_->FrameWorkLeft() > 0) {
        ScriptContext* c = earliest_;
        Unlink(c);
        machine_->Resume(c);
    }
}

void zrVMScheduler::OnSceneAdd() {
    StartThreads();
}

void zrVMScheduler::StartThreads() {
    if (started_ || !program_) return;
    started_ = true;
    machine_->BeginFrame();
    StartPendingMains();
}

void zrVMScheduler::StartPendingMains() {
    if (!started_ || !program_) return;
    while (nextMain_ < program_->mains.size() && machine_->FrameWorkLeft() > 0)
        machine_->Start(program_->mains[nextMain_++]);
}

}  // namespace zr
