// Types a label's designed text back in, one character a round, after the scene starts.
#pragma once

#include <string>

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace sky {

class Animatedtext : public Component {
public:
    float letterPaused = 0.01f;  // seconds of game time after each character
    std::u16string message;
    Ref<Text> textComp;

    void start() override;

private:
    Sequence TypeText();
};

void registerAnimatedText(Registry& registry);

}  // namespace sky
