// The script extender: messaging, co-save, tasks, log folder, fatal errors.
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "SKSE/SKSE.h"
#include "internal.h"
#include "platform/game.h"

namespace
{
	struct Listener
	{
		std::string sender;
		SKSE::MessagingInterface::EventCallback* callback;
	};

	struct CoSaveRecord
	{
		std::uint32_t type = 0;
		std::uint32_t version = 0;
		std::vector<std::uint8_t> data;
	};

	// The first lock guards the listeners and failRegister, taskLock guards the tasks. The co-save
	// fields and the fatal handler are used without a lock, so calls that touch them must not
	// overlap on different threads.
	struct ScriptExtender
	{
		std::mutex lock;
		std::vector<Listener> listeners;
		bool failRegister = false;

		std::uint32_t uid = 0;
		SKSE::SerializationInterface::EventCallback* saveCallback = nullptr;
		SKSE::SerializationInterface::EventCallback* loadCallback = nullptr;
		bool failWrites = false;
		// Save in progress.
		std::vector<CoSaveRecord> written;
		// Set by OpenRecord and cleared around the save callback, so data written before a first
		// record is refused.
		bool recordOpen = false;
		// Load in progress.
		std::vector<CoSaveRecord> reading;
		std::size_t readRecord = 0;  // 1-based index of the current record; 0 before the first
		std::size_t readOffset = 0;

		std::mutex taskLock;
		std::deque<SKSE::TaskInterface::Task> tasks;

		std::function<void(std::string_view)> fatalHandler;
	};

	ScriptExtender& TheExtender()
	{
		static auto* skse = new ScriptExtender;
		return *skse;
	}

	const SKSE::MessagingInterface g_messaging{};
	const SKSE::SerializationInterface g_serialization{};
	const SKSE::TaskInterface g_task{};

	bool g_initialized = false;
}

namespace SKSE
{
	void* LoadInterface::QueryInterface(std::uint32_t id) const noexcept
	{
		switch (id) {
		case kMessaging:
			// The interface objects hold no state of their own; their methods are const and work
			// on TheExtender. The cast only makes the address fit the plain pointer returned.
			return const_cast<MessagingInterface*>(&g_messaging);
		case kSerialization:
			return const_cast<SerializationInterface*>(&g_serialization);
		case kTask:
			return const_cast<TaskInterface*>(&g_task);
		default:
			return nullptr;
		}
	}

	bool MessagingInterface::RegisterListener(const char* sender, EventCallback* callback) const
	{
		auto& skse = TheExtender();
		std::lock_guard guard(skse.lock);
		if (skse.failRegister || !callback) {
			return false;
		}
		// A null sender is stored as an empty name, which matches only messages sent under an
		// empty name. Duplicates are not filtered: a callback registered twice for one sender is
		// called twice for each message.
		skse.listeners.push_back({ sender ? sender : "", callback });
		return true;
	}

	void SerializationInterface::SetUniqueID(std::uint32_t uid) const
	{
		TheExtender().uid = uid;
	}

	void SerializationInterface::SetSaveCallback(EventCallback* callback) const
	{
		TheExtender().saveCallback = callback;
	}

	void SerializationInterface::SetLoadCallback(EventCallback* callback) const
	{
		TheExtender().loadCallback = callback;
	}

	// There is no call to close a record. Opening the next one ends the one before, because data
	// goes to the last record in the list.
	bool SerializationInterface::OpenRecord(std::uint32_t type, std::uint32_t version) const
	{
		auto& skse = TheExtender();
		if (skse.failWrites) {
			return false;
		}
		skse.written.push_back({ type, version, {} });
		skse.recordOpen = true;
		return true;
	}

	// Appends, so several calls build up one record: writes of 4 and 6 bytes leave 10. A null
	// buffer is accepted only with length zero.
	bool SerializationInterface::WriteRecordData(const void* buf, std::uint32_t length) const
	{
		auto& skse = TheExtender();
		if (skse.failWrites || !skse.recordOpen || (!buf && length)) {
			return false;
		}
		auto* bytes = static_cast<const std::uint8_t*>(buf);
		skse.written.back().data.insert(skse.written.back().data.end(), bytes, bytes + length);
		return true;
	}

	bool SerializationInterface::GetNextRecordInfo(std::uint32_t& type, std::uint32_t& version, std::uint32_t& length) const
	{
		auto& skse = TheExtender();
		if (skse.readRecord >= skse.reading.size()) {
			return false;
		}
		// The index is raised after use: the first call reads element 0 and leaves readRecord at
		// 1, the value ReadRecordData takes one from. Data left unread in the record before is
		// skipped.
		const auto& record = skse.reading[skse.readRecord++];
		skse.readOffset = 0;
		type = record.type;
		version = record.version;
		length = static_cast<std::uint32_t>(record.data.size());
		return true;
	}

	// Hands out the current record piece by piece and returns how much was copied. For a record of
	// 10 bytes, reads of 8 bytes give 8, then 2, then 0. Before the first record, or with a null
	// buffer, the result is 0.
	std::uint32_t SerializationInterface::ReadRecordData(void* buf, std::uint32_t length) const
	{
		auto& skse = TheExtender();
		if (skse.readRecord == 0 || skse.readRecord > skse.reading.size() || !buf) {
			return 0;
		}
		const auto& record = skse.reading[skse.readRecord - 1];
		// Cannot wrap: the offset starts at 0 for each record and grows only by what was copied,
		// so it never passes the size.
		const std::size_t left = record.data.size() - skse.readOffset;
		const std::size_t n = std::min<std::size_t>(left, length);
		if (n) {
			std::memcpy(buf, record.data.data() + skse.readOffset, n);
		}
		skse.readOffset += n;
		return static_cast<std::uint32_t>(n);
	}

	void TaskInterface::AddTask(Task task) const
	{
		auto& skse = TheExtender();
		std::lock_guard guard(skse.taskLock);
		skse.tasks.push_back(std::move(task));
	}

	bool Init(const LoadInterface* loadInterface)
	{
		g_initialized = loadInterface != nullptr;
		return g_initialized;
	}

	const MessagingInterface* GetMessagingInterface() noexcept { return &g_messaging; }
	const SerializationInterface* GetSerializationInterface() noexcept { return &g_serialization; }
	const TaskInterface* GetTaskInterface() noexcept { return &g_task; }

	void SerializationSetTag(std::uint32_t uid) { g_serialization.SetUniqueID(uid); }
	void SerializationSetSaveHandler(SerializationInterface::EventCallback* callback) { g_serialization.SetSaveCallback(callback); }
	void SerializationSetLoadHandler(SerializationInterface::EventCallback* callback) { g_serialization.SetLoadCallback(callback); }

	// Opens the record and writes its first data; SerializationWriteData can then add more. The
	// checks run left to right, so nothing is written if the record could not be opened.
	bool SerializationBeginRecord(SerializationInterface* intfc, std::uint32_t type, std::uint32_t version, const void* data, std::uint32_t length)
	{
		return intfc && intfc->OpenRecord(type, version) && intfc->WriteRecordData(data, length);
	}

	bool SerializationWriteData(SerializationInterface* intfc, const void* data, std::uint32_t length)
	{
		return intfc && intfc->WriteRecordData(data, length);
	}

	bool SerializationNextRecord(SerializationInterface* intfc, std::uint32_t& type, std::uint32_t& version, std::uint32_t& length)
	{
		return intfc && intfc->GetNextRecordInfo(type, version, length);
	}

	std::uint32_t SerializationReadData(SerializationInterface* intfc, void* data, std::uint32_t length)
	{
		return intfc ? intfc->ReadRecordData(data, length) : 0;
	}

	void TaskQueueAdd(TaskInterface::Task task)
	{
		g_task.AddTask(std::move(task));
	}

	namespace log
	{
		std::optional<std::filesystem::path> log_directory()
		{
			auto documents = platform::internal::DocumentsFolder();
			if (!documents) {
				return std::nullopt;
			}
			// Found as every game path is, whatever the letter case of its name.
			std::error_code ec;
			const auto library = platform::MapWindowsPath("steam_api64.dll");
			// The error-code form does not throw; a lookup that fails counts as no library and
			// selects the GOG folder.
			const bool steam = library && std::filesystem::exists(*library, ec);
			return *documents / "My Games" / (steam ? "Skyrim Special Edition" : "Skyrim Special Edition GOG") / "SKSE";
		}
	}

	// Never returns normally: a handler that returns still runs into the abort below. A handler
	// that must keep the process alive has to leave in another way, such as by throwing.
	void FatalErrorBox(std::string_view message)
	{
		auto& handler = TheExtender().fatalHandler;
		if (handler) {
			handler(message);
		} else {
			// A string view need not end in a null character, which the message box needs, hence
			// the copy.
			const std::string text(message);
			win::MessageBoxA(nullptr, text.c_str(), "Fatal error", 0);
			win::ExitProcess(1);
		}
		std::abort();
	}
}

namespace platform
{
	// An empty function removes the handler, and FatalErrorBox goes back to the message box.
	void SetFatalErrorHandler(std::function<void(std::string_view)> handler)
	{
		TheExtender().fatalHandler = std::move(handler);
	}
}

namespace platform::skse
{
	void DispatchMessage(const char* sender, std::uint32_t type, void* data, std::uint32_t dataLen)
	{
		std::vector<Listener> listeners;
		{
			auto& skse = TheExtender();
			std::lock_guard guard(skse.lock);
			// The callbacks run on a copy with the lock released, so a listener may register
			// another one without a deadlock. The new listener gets messages from the next
			// dispatch on.
			listeners = skse.listeners;
		}
		SKSE::MessagingInterface::Message message{ sender, type, dataLen, data };
		for (auto& l : listeners) {
			// A message with a null sender reaches no listener, not even one registered with a
			// null sender.
			if (sender && l.sender == sender) {
				l.callback(&message);
			}
		}
	}

	std::size_t RunPendingTasks()
	{
		auto& skse = TheExtender();
		std::deque<SKSE::TaskInterface::Task> batch;
		{
			std::lock_guard guard(skse.taskLock);
			// Takes the whole queue at once and runs it unlocked, so a task may add tasks. Those
			// wait for the next call: if one of 3 tasks adds a fourth, this call returns 3 and 1
			// stays pending.
			batch.swap(skse.tasks);
		}
		for (auto& task : batch) {
			if (task) {
				task();
			}
		}
		// Empty tasks are skipped above but still counted here.
		return batch.size();
	}

	std::size_t PendingTaskCount() noexcept
	{
		auto& skse = TheExtender();
		std::lock_guard guard(skse.taskLock);
		return skse.tasks.size();
	}

	void FailRegisterListener(bool fail) noexcept
	{
		auto& skse = TheExtender();
		std::lock_guard guard(skse.lock);
		skse.failRegister = fail;
	}

	std::uint32_t SerializationUniqueID() noexcept { return TheExtender().uid; }

	// Runs the save callback, which fills the record list through OpenRecord and WriteRecordData,
	// then flattens the list to bytes. Without a callback the result is empty.
	std::vector<std::uint8_t> SaveCoSave()
	{
		auto& skse = TheExtender();
		skse.written.clear();
		skse.recordOpen = false;
		if (skse.saveCallback) {
			skse.saveCallback(const_cast<SKSE::SerializationInterface*>(&g_serialization));
		}
		skse.recordOpen = false;
		// Co-save layout: per record type, version, length (u32 each), then the data.
		std::vector<std::uint8_t> out;
		auto put = [&](std::uint32_t v) {
			for (int i = 0; i < 4; ++i) {
				// Lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02
				// 01. LoadCoSave reads it back the same way.
				out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
			}
		};
		for (auto& r : skse.written) {
			put(r.type);
			put(r.version);
			put(static_cast<std::uint32_t>(r.data.size()));
			out.insert(out.end(), r.data.begin(), r.data.end());
		}
		skse.written.clear();
		return out;
	}

	// Splits the bytes into records first, then lets the load callback walk them with
	// GetNextRecordInfo and ReadRecordData. The callback runs even when there are no records.
	void LoadCoSave(const std::vector<std::uint8_t>& bytes)
	{
		auto& skse = TheExtender();
		skse.reading.clear();
		std::size_t pos = 0;
		auto get = [&](std::uint32_t& v) {
			// The position never passes the end, so the subtraction cannot wrap.
			if (bytes.size() - pos < 4) {
				return false;
			}
			v = 0;
			for (int i = 0; i < 4; ++i) {
				v |= static_cast<std::uint32_t>(bytes[pos++]) << (8 * i);
			}
			return true;
		};
		while (pos < bytes.size()) {
			CoSaveRecord r;
			std::uint32_t length = 0;
			// A header cut short ends the parsing; records already complete are kept.
			if (!get(r.type) || !get(r.version) || !get(length)) {
				break;
			}
			// A length beyond the end is cut to what is there: with 14 bytes in all and a first
			// header that claims 5, the record gets the 2 bytes after its 12-byte header.
			const std::size_t n = std::min<std::size_t>(length, bytes.size() - pos);
			r.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
			pos += n;
			skse.reading.push_back(std::move(r));
		}
		skse.readRecord = 0;
		skse.readOffset = 0;
		if (skse.loadCallback) {
			skse.loadCallback(const_cast<SKSE::SerializationInterface*>(&g_serialization));
		}
		// The records live only during the callback; later reads find an empty list and return 0.
		skse.reading.clear();
	}

	// While set, both OpenRecord and WriteRecordData fail, so a save callback can meet the failure
	// at either step.
	void FailSerializationWrites(bool fail) noexcept { TheExtender().failWrites = fail; }
}

namespace platform::internal
{
	void DropTasks()
	{
		auto& skse = TheExtender();
		// Declared before the guard, so it is destroyed after the lock is released: whatever the
		// tasks hold may then call AddTask from its destructor without a deadlock.
		std::deque<SKSE::TaskInterface::Task> dropped;
		std::lock_guard guard(skse.taskLock);
		dropped.swap(skse.tasks);
	}

	void ResetScriptExtender()
	{
		auto& skse = TheExtender();
		{
			std::lock_guard guard(skse.lock);
			skse.listeners.clear();
			skse.failRegister = false;
		}
		skse.uid = 0;
		skse.saveCallback = nullptr;
		skse.loadCallback = nullptr;
		skse.failWrites = false;
		skse.written.clear();
		skse.reading.clear();
		skse.readRecord = 0;
		skse.readOffset = 0;
		{
			std::lock_guard guard(skse.taskLock);
			skse.tasks.clear();
		}
		g_initialized = false;
	}
}
