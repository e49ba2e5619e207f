#include "main/update.h"

#include <chrono>
#include <future>
#include <memory>

#include <spdlog/spdlog.h>

#include "main/handle_task.h"
#include "main/runtime.h"
#include "platform/services.h"

UpdateClass updateClass;

namespace
{
	using namespace std::chrono_literals;

	constexpr int kMaxWaits = 10;
	constexpr auto kWaitStep = 50ms;
	constexpr auto kEnableDelay = 2000ms;
	constexpr std::uint8_t kHighProcess = 0;

	// On the main thread: starts the worker; a worker that cannot start ends
	// the refresh there.
	void StartWorker(RE::RefHandle handle, void (*body)(RE::RefHandle))
	{
		QueueHandleTask<RE::Actor>(handle, [handle, body](RE::Actor* actor) {
			if (!platform::StartDetachedThread([handle, body] { body(handle); })) {
				spdlog::error("3DUpdate: no thread for the refresh of actor {:08X}; it is not refreshed.", actor->formID);
			}
		});
	}

	void QueueReset(RE::RefHandle handle)
	{
		QueueHandleTask<RE::Actor>(handle, [](RE::Actor* actor) {
			RE::ActorReset3D(actor, true);
			// The tint is read from the base NPC, which the runtime writes.
			std::lock_guard guard(runtimeLock);
			RE::ActorRefreshSkinTint(actor);
		});
	}

	// Runs `work` on the main thread and waits until it ran; false when it did
	// not (the actor was gone, or the game dropped the task).
	bool RunOnMainThread(RE::RefHandle handle, std::function<void(RE::Actor*)> work)
	{
		auto ran = std::make_shared<std::promise<void>>();
		auto done = ran->get_future();
		QueueHandleTask<RE::Actor>(handle, [ran = std::move(ran), work = std::move(work)](RE::Actor* actor) {
			work(actor);
			ran->set_value();
		});
		try {
			done.get();
			return true;
		} catch (const std::future_error&) {
			return false;
		}
	}
}

void UpdateClass::startUpdate(RE::Actor* actor)
{
	if (actor) {
		StartWorker(RE::ReferenceGetHandle(actor), &UpdateClass::runUpdateThread);
	}
}

void UpdateClass::startUpdateByEnable(RE::Actor* actor)
{
	if (actor) {
		StartWorker(RE::ReferenceGetHandle(actor), &UpdateClass::runUpdateByEnableThread);
	}
}

void UpdateClass::updateNPCVisuals(RE::RefHandle handle)
{
	RE::FormID actorID = 0;
	const RE::GameForm* base = nullptr;
	bool loaded = false;
	{
		const ResolvedHandle<RE::Actor> actor(handle);
		if (!actor) {
			return;
		}
		actorID = actor->formID;
		base = actor->baseObject;
		const auto* process = RE::ActorAIProcess(actor.get());
		if (!process || process->processLevel != kHighProcess) {
			if (!base) {
				return;
			}
			QueueReset(handle);
			spdlog::debug("3DUpdate: Actor: {:08X} NPC: {:08X} is currently not a high process, 3D has been reset without wait.", actorID, base->formID);
			return;
		}
		loaded = RE::ReferenceRoot3D(actor.get()) != nullptr;
	}
	// The waits hold the handle only: the actor is resolved again after each.
	for (int waited = 0; !loaded && waited < kMaxWaits; ++waited) {
		platform::SleepFor(kWaitStep);
		const ResolvedHandle<RE::Actor> actor(handle);
		if (!actor) {
			return;
		}
		base = actor->baseObject;
		if (base) {
			spdlog::debug("3DUpdate: Actor: {:08X} NPC: {:08X} wait for 3D... times waited {}", actorID, base->formID, waited);
		} else {
			spdlog::debug("3DUpdate: Actor: {:08X} wait for 3D... times waited {}", actorID, waited);
		}
		loaded = RE::ReferenceRoot3D(actor.get()) != nullptr;
	}
	QueueReset(handle);
	if (base) {
		spdlog::debug("3DUpdate: Actor: {:08X} NPC: {:08X} 3D has been reset.", actorID, base->formID);
	} else {
		spdlog::debug("3DUpdate: Actor: {:08X} 3D has been reset.", actorID);
	}
}

void UpdateClass::updateNPCVisualsByEnable(RE::RefHandle handle)
{
	// The wait starts once the disable has run, so the enable follows it by
	// the whole delay.
	if (!RunOnMainThread(handle, [](RE::Actor* actor) { RE::ReferenceDisable(actor); })) {
		return;
	}
	platform::SleepFor(kEnableDelay);
	QueueHandleTask<RE::Actor>(handle, [](RE::Actor* actor) {
		auto* singleton = RE::ReferenceInterfaceSingletonInstance();
		RE::ReferenceReenable(singleton ? singleton->referenceInterface : nullptr, 0, actor, true);
	});
}

void UpdateClass::runUpdateThread(RE::RefHandle actor)
{
	updateClass.updateNPCVisuals(actor);
}

void UpdateClass::runUpdateByEnableThread(RE::RefHandle actor)
{
	updateClass.updateNPCVisualsByEnable(actor);
}
