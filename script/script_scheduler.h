// zrVMScheduler: the game entity that keeps the sleeping script threads in order of their wake
// times, advances its clock by each zrUpdate's step and resumes every thread whose wake time the
// clock has passed. It owns the machine and the linked program: the world's registry deletes it
// with the world, and with it every thread still asleep.
//
// When it enters a registry it starts, in class order, each linked class's parameterless Main.
//
// Each game step is one frame of the machine's work (ScriptVM::BeginFrame): a thread runs at most
// once per step (one that sleeps again during the step waits for the next one, whatever its time),
// and once the frame's work is used up the threads still due, and the Mains not yet started, wait
// for the next step, as does the thread running when it ran out (it goes on where it was).
#pragma once

#include <cstdint>
#include <memory>

#include "core/objects/entity.h"
#include "script/script_vm.h"

namespace zr {

class zrVMScheduler : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrVMScheduler)

public:
    // A scheduler of a machine (linked both ways) running a program (may be null: no scripts).
    zrVMScheduler(std::unique_ptr<ScriptVM> machine, std::unique_ptr<ScriptProgram> program);
    ~zrVMScheduler() override;

    // Queues a sleeping context to wake once the clock passes clock + seconds (a negative or NaN
    // time counts as 0); after every context already queued for the same time. The scheduler owns
    // it until it resumes.
    void Schedule(ScriptContext* context, double seconds);
    // zrUpdate: the payload's first float is the step time in seconds.
    void OnUpdate(void* payload, int32_t size);
    // zrSceneAdd: the first time, starts the Main threads.
    void OnSceneAdd();
    // Starts each linked class's Main once (those the frame's work does not reach at the next step).
    void StartThreads();

    ScriptVM& GetMachine() { return *machine_; }
    const ScriptProgram* GetProgram() const { return program_.get(); }
    double GetClock() const { return clock_; }
    ScriptContext* GetEarliest() const { return earliest_; }
    ScriptContext* GetLatest() const { return latest_; }

private:
    void Unlink(ScriptContext* context);
    // Starts the Mains not yet started while the frame has work left.
    void StartPendingMains();

    std::unique_ptr<ScriptProgram> program_;
    std::unique_ptr<ScriptVM> machine_;
    ScriptContext* earliest_ = nullptr;
    ScriptContext* latest_ = nullptr;
    double clock_ = 0.0;
    uint64_t step_ = 0;  // steps begun
    bool started_ = false;
    size_t nextMain_ = 0;  // the first Main not yet started
};

}  // namespace zr
