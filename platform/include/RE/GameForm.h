#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RE/BSFixedString.h"
#include "RE/FormType.h"
#include "RE/GameHeap.h"
#include "platform/api.h"

namespace RE
{
	struct KeywordList;
	struct FullNameComponent;
	struct ModelComponent;

	// A plugin file as the game loaded it.
	struct PLATFORM_API PluginFile
	{
		static constexpr std::uint32_t kLightFlag = 0x200;
		static constexpr std::uint8_t kNotLoaded = 0xFF;
		static constexpr std::uint8_t kLightCompileIndex = 0xFE;

		std::string fileName;
		std::uint32_t recordFlags = 0;
		std::uint8_t compileIndex = kNotLoaded;
		std::uint16_t smallFileCompileIndex = 0;  // light-plugin index, 12 bits

		[[nodiscard]] bool IsLight() const noexcept { return (recordFlags & kLightFlag) != 0; }
	};

	// The game's base form record.
	class PLATFORM_API GameForm
	{
	public:
		static constexpr std::uint32_t kDeleted = 0x20;

		explicit GameForm(FormType type) noexcept :
			formType(type) {}
		GameForm(const GameForm&) = default;
		GameForm& operator=(const GameForm&) = default;
		virtual ~GameForm();

		template <class T>
		[[nodiscard]] T* As() noexcept
		{
			return formType == T::kType ? static_cast<T*>(this) : nullptr;
		}
		template <class T>
		[[nodiscard]] const T* As() const noexcept
		{
			return formType == T::kType ? static_cast<const T*>(this) : nullptr;
		}
		[[nodiscard]] bool Is(FormType t) const noexcept { return formType == t; }
		[[nodiscard]] bool IsDeleted() const noexcept { return (formFlags & kDeleted) != 0; }

		// The components a form type carries; null when it has none.
		virtual KeywordList* GetKeywordList() noexcept { return nullptr; }
		virtual FullNameComponent* GetFullName() noexcept { return nullptr; }
		virtual ModelComponent* GetModel() noexcept { return nullptr; }

		FormID formID = 0;
		FormType formType;
		std::uint32_t formFlags = 0;
		// Defining plugin first, then the plugins that override the form.
		std::vector<PluginFile*> sourceFiles;
		// Kept only by the form types that store an editor ID (FormEditorIDText).
		BSFixedString editorID;
		// How often the game was told that the model changed.
		std::uint32_t modelChangedCount = 0;
	};

	// A form without data of its own beyond the base record (keywords, statics,
	// sound descriptors, ...).
	template <FormType T>
	class SimpleForm : public GameForm
	{
	public:
		static constexpr FormType kType = T;
		SimpleForm() noexcept :
			GameForm(T) {}
	};

	// The game's data registry.
	class PLATFORM_API FormRegistry
	{
	public:
		FormRegistry() = default;
		FormRegistry(const FormRegistry&) = delete;
		FormRegistry& operator=(const FormRegistry&) = delete;
		~FormRegistry();

		BSTArray<GameForm*> formArrays[ToCode(FormType::Max)];
		// Every plugin the game knows, loaded or not, in load order.
		std::vector<PluginFile*> files;
		BSTArray<PluginFile*> loadedRegular;
		BSTArray<PluginFile*> loadedLight;
	};

	// Null until the game has made it.
	PLATFORM_API FormRegistry* FormRegistryInstance() noexcept;
	PLATFORM_API BSTArray<GameForm*>& FormRegistryFormsOfType(FormRegistry& registry, FormType type) noexcept;

	// Lock-free lookups of the game; null when absent.
	PLATFORM_API GameForm* FindFormByFormID(FormID id) noexcept;
	// Null also while the game's editor-ID map does not exist yet.
	PLATFORM_API GameForm* FindFormByEditorID(std::string_view editorID) noexcept;

	// True for the form types whose records keep their editor ID.
	PLATFORM_API bool FormTypeKeepsEditorID(FormType type) noexcept;
	// True for a bound object: a form the world can place (and a container or
	// recipe can hold); false for null.
	PLATFORM_API bool FormBoundObjectCheck(const GameForm* form) noexcept;
	// The editor ID for those types; "" for others and for none.
	PLATFORM_API const char* FormEditorIDText(const GameForm* form) noexcept;
	// Sets the editor ID of a type that keeps one and enters it in the editor-ID map.
	PLATFORM_API void FormSetEditorID(GameForm* form, std::string_view editorID);

	// Source file `index` (0 the defining plugin, -1 the last); null when there is none.
	PLATFORM_API PluginFile* FormSourceFile(const GameForm* form, int index) noexcept;

	// The game's display name of a form: its full name, "" when it has none.
	PLATFORM_API const char* FormDisplayName(const GameForm* form) noexcept;

	// A new empty form from the game's form factory, with a fresh runtime FormID;
	// null when forms hold every run-time FormID.
	PLATFORM_API GameForm* CreateFormOfType(FormType type);
}
