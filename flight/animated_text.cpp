#include "flight/animated_text.h"

#include "platform/core/text_units.h"

namespace sky {

void Animatedtext::start() {
    textComp = Ref<Text>(gameObject().getComponent<Text>());
    if (!textComp) return;
    message = toUtf16(textComp->text);
    textComp->text.clear();
    startSequence(TypeText());
}

Sequence Animatedtext::TypeText() {
    // Copied: the message may be replaced while we type.
    std::u16string letters = message;
    for (char16_t letter : letters) {
        // The label is read back each time, so the letter lands after whatever it shows now.
        if (textComp) textComp->text = fromUtf16(toUtf16(textComp->text) + letter);
        co_await nextFrame();
        co_await waitSeconds(letterPaused);
    }
}

void registerAnimatedText(Registry& registry) {
    registry.add<Animatedtext>("Animatedtext").field("letterPaused", &Animatedtext::letterPaused);
}

}  // namespace sky
