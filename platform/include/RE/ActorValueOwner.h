#pragma once
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/api.h"

namespace RE
{
	// The actor-value component of actors and NPC forms: base values by actor
	// value (24 health, 25 magicka, 26 stamina, ...). Safe from any thread.
	class PLATFORM_API ActorValueOwner
	{
	public:
		ActorValueOwner() = default;
		ActorValueOwner(const ActorValueOwner&) = delete;
		ActorValueOwner& operator=(const ActorValueOwner&) = delete;
		virtual ~ActorValueOwner();

		virtual void SetBaseActorValue(std::int32_t actorValue, float value);
		// The game's own value, as its data gives it: stored, nothing else.
		void LoadBaseActorValue(std::int32_t actorValue, float value);
		// The game's own values, as its data gives them: these and no others.
		void LoadBaseActorValues(std::map<std::int32_t, float> values);
		// The base values set so far, by actor value.
		[[nodiscard]] std::map<std::int32_t, float> BaseValues() const;
		// 0 for a value never set.
		[[nodiscard]] float GetBaseActorValue(std::int32_t actorValue) const;

	private:
		mutable std::mutex valueLock_;
		std::map<std::int32_t, float> baseValues_;
	};

	PLATFORM_API void ActorSetBaseValue(ActorValueOwner* owner, std::int32_t actorValue, float value);
}
