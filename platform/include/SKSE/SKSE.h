/*
 * Lets a plugin reach the script extender from the LoadInterface it is given. Init takes that
 * object first, and the messaging, serialization and task interfaces are then reached through the
 * getters or the free functions near the end. Co-save data goes through two handlers, one writing
 * typed, versioned records and one walking them again on load. Events arrive as Message values,
 * and work for the main thread is queued as tasks.
 */
#pragma once
// The script extender's interfaces as a plugin sees them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/api.h"

namespace SKSE
{
	// Runtime versions are packed: major << 24 | minor << 16 | patch << 4 | build.
	constexpr std::uint32_t PackVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch, std::uint32_t build) noexcept
	{
		// Each part is masked to its field, so one too large wraps instead of spilling into its
		// neighbour: a patch of 4096 becomes 0. 1, 6, 640, 0 gives 0x01062800. With the major part
		// on top, packed versions compare in release order as plain integers.
		return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (patch & 0xFFF) << 4 | (build & 0xF);
	}
	constexpr std::uint32_t kRuntime_1_6_640 = PackVersion(1, 6, 640, 0);

	class PLATFORM_API LoadInterface
	{
	public:
		enum : std::uint32_t
		{
			kInvalid = 0,
			kMessaging = 5,
			kSerialization = 4,
			kTask = 6
		};

		[[nodiscard]] std::uint32_t RuntimeVersion() const noexcept { return runtimeVersion; }
		// The result is untyped: the caller must cast it to the interface that belongs to the id
		// it passed.
		[[nodiscard]] void* QueryInterface(std::uint32_t id) const noexcept;

		std::uint32_t runtimeVersion = kRuntime_1_6_640;
		std::uint32_t pluginHandle = 0;
	};

	class PLATFORM_API MessagingInterface
	{
	public:
		enum : std::uint32_t
		{
			kPostLoad = 0,
			kPostPostLoad = 1,
			kPreLoadGame = 2,
			kPostLoadGame = 3,
			kSaveGame = 4,
			kDeleteGame = 5,
			kInputLoaded = 6,
			kNewGame = 7,
			kDataLoaded = 8
		};

		struct Message
		{
			// The payload is untyped, so a listener has to go by type and dataLen before it reads
			// data.
			const char* sender = nullptr;
			std::uint32_t type = 0;
			std::uint32_t dataLen = 0;
			void* data = nullptr;
		};

		using EventCallback = void(Message*);

		// False when the listener cannot be registered.
		bool RegisterListener(const char* sender, EventCallback* callback) const;
	};

	class PLATFORM_API SerializationInterface
	{
	public:
		using EventCallback = void(SerializationInterface*);

		void SetUniqueID(std::uint32_t uid) const;
		// The callback is a plain function without a context argument, so a capturing lambda does
		// not fit and handlers reach their state through globals or statics.
		void SetSaveCallback(EventCallback* callback) const;
		void SetLoadCallback(EventCallback* callback) const;

		bool OpenRecord(std::uint32_t type, std::uint32_t version) const;
		bool WriteRecordData(const void* buf, std::uint32_t length) const;
		bool GetNextRecordInfo(std::uint32_t& type, std::uint32_t& version, std::uint32_t& length) const;
		// Gives a byte count, not a success flag; compare it with the length asked for to notice a
		// short read.
		std::uint32_t ReadRecordData(void* buf, std::uint32_t length) const;
	};

	class PLATFORM_API TaskInterface
	{
	public:
		using Task = std::function<void()>;
		// Runs the task once, later, on the game's main thread.
		void AddTask(Task task) const;
	};

	// Connects the plugin to the messaging, serialization and task interfaces.
	PLATFORM_API bool Init(const LoadInterface* loadInterface);

	PLATFORM_API const MessagingInterface* GetMessagingInterface() noexcept;
	PLATFORM_API const SerializationInterface* GetSerializationInterface() noexcept;
	PLATFORM_API const TaskInterface* GetTaskInterface() noexcept;

	// Co-save.
	PLATFORM_API void SerializationSetTag(std::uint32_t uid);
	PLATFORM_API void SerializationSetSaveHandler(SerializationInterface::EventCallback* callback);
	PLATFORM_API void SerializationSetLoadHandler(SerializationInterface::EventCallback* callback);
	// Takes the record's header and data in one call, which the interface splits between
	// OpenRecord and WriteRecordData.
	PLATFORM_API bool SerializationBeginRecord(SerializationInterface* intfc, std::uint32_t type, std::uint32_t version, const void* data, std::uint32_t length);
	PLATFORM_API bool SerializationWriteData(SerializationInterface* intfc, const void* data, std::uint32_t length);
	PLATFORM_API bool SerializationNextRecord(SerializationInterface* intfc, std::uint32_t& type, std::uint32_t& version, std::uint32_t& length);
	PLATFORM_API std::uint32_t SerializationReadData(SerializationInterface* intfc, void* data, std::uint32_t length);

	// The task runs after the caller has moved on, so it must not capture references to the
	// caller's locals.
	PLATFORM_API void TaskQueueAdd(TaskInterface::Task task);

	namespace log
	{
		// Documents\My Games\<game>\SKSE; none when the Documents folder is unknown.
		PLATFORM_API std::optional<std::filesystem::path> log_directory();
	}

	// Shows a message box and ends the game process with exit code 1.
	[[noreturn]] PLATFORM_API void FatalErrorBox(std::string_view message);
}
