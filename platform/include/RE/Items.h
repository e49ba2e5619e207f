#pragma once
// Books, miscellaneous items and soul gems.
#include <cstdint>

#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "RE/Magic.h"
#include "platform/api.h"

namespace RE
{
	// What a book teaches: a spell or the number of a skill, one at a time.
	// The game keeps the two in one place; the book's flags say which it is,
	// so the stand-in keeps which was written last to tell them apart.
	class BookTeaches
	{
	public:
		[[nodiscard]] bool HoldsSpell() const noexcept { return holdsSpell_; }
		// Null when it holds a skill (or no spell).
		[[nodiscard]] SpellItem* Spell() const noexcept { return holdsSpell_ ? spell_ : nullptr; }
		[[nodiscard]] std::int32_t Skill() const noexcept { return holdsSpell_ ? -1 : skill_; }
		void SetSpell(SpellItem* spell) noexcept
		{
			holdsSpell_ = true;
			spell_ = spell;
		}
		void SetSkill(std::int32_t skill) noexcept
		{
			holdsSpell_ = false;
			spell_ = nullptr;
			skill_ = skill;
		}

	private:
		bool holdsSpell_ = false;
		SpellItem* spell_ = nullptr;
		std::int32_t skill_ = -1;
	};

	class PLATFORM_API TESObjectBOOK :
		public GameForm,
		public FullNameComponent,
		public ModelComponent,
		public ObjectBounds,
		public KeywordList,
		public ValueComponent,
		public WeightComponent,
		public PickupPutdownSounds
	{
	public:
		static constexpr FormType kType = FormType::Book;
		static constexpr std::uint8_t kAdvancesActorValue = 0x01;
		static constexpr std::uint8_t kCantTake = 0x02;
		static constexpr std::uint8_t kTeachesSpell = 0x04;
		static constexpr std::uint8_t kHasBeenRead = 0x08;
		static constexpr std::uint8_t kBookTome = 0;
		static constexpr std::uint8_t kNoteScroll = 255;

		TESObjectBOOK() noexcept :
			GameForm(kType) {}
		~TESObjectBOOK() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }
		ModelComponent* GetModel() noexcept override { return this; }

		struct Data
		{
			std::uint8_t flags = 0;
			std::uint8_t type = kBookTome;
			BookTeaches teaches;
		} data;
		TESObjectSTAT* inventoryModel = nullptr;
	};

	class PLATFORM_API TESObjectMISC :
		public GameForm,
		public FullNameComponent,
		public ModelComponent,
		public KeywordList,
		public ValueComponent,
		public WeightComponent,
		public PickupPutdownSounds
	{
	public:
		static constexpr FormType kType = FormType::Misc;

		TESObjectMISC() noexcept :
			TESObjectMISC(kType) {}
		~TESObjectMISC() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }
		ModelComponent* GetModel() noexcept override { return this; }

	protected:
		explicit TESObjectMISC(FormType type) noexcept :
			GameForm(type) {}
	};

	// A miscellaneous item that holds a soul.
	class PLATFORM_API TESSoulGem : public TESObjectMISC
	{
	public:
		static constexpr FormType kType = FormType::SoulGem;

		TESSoulGem() noexcept :
			TESObjectMISC(kType) {}
		~TESSoulGem() override;

		// Soul levels: 0 none, 1 petty, 2 lesser, 3 common, 4 greater, 5 grand.
		std::uint8_t currentSoul = 0;
		std::uint8_t soulCapacity = 0;
	};
}
