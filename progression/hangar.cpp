/*
 * Runs the plane showroom: paging through one free and three paid planes, buying with saved money,
 * the text card and the camera circling the model. carSelected (1 to 4) is the shared state:
 * SelectCar changes it, showPlane redraws from it, PlaneCard reads it and onDisable saves it as
 * CarNo. awake loads the money before start shows it, and start sets the prices that buy and
 * priceOf read. rotateCar works apart from this, from the pointer and its target.
 */
#include "progression/hangar.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/components.h"
#include "platform/storage/prefs.h"

namespace sky {
namespace {

using C = CarSelection;

}  // namespace

// Ties a paid plane to its members and its prefs key. The rows hold member pointers, so one static
// table serves every CarSelection, and `this->*paid(i).price` picks the value out of the instance
// at hand. Row 0 is the plane shown at carSelected 2.
const std::array<CarSelection::Paid, 3>& CarSelection::paidPlanes() {
    static const std::array<Paid, 3> kPaid = {{
        {&C::PlayerCar1, &C::PlayerCar1ValueText, &C::PlayerCar1Value, &C::BuyButton1, "CarUnlock1"},
        {&C::PlayerCar2, &C::PlayerCar2ValueText, &C::PlayerCar2Value, &C::BuyButton2, "CarUnlock2"},
        {&C::PlayerCar3, &C::PlayerCar3ValueText, &C::PlayerCar3Value, &C::BuyButton3, "CarUnlock3"},
    }};
    return kPaid;
}

// i counts from 1, as 0 stands for the free plane, which has no row. at() throws for other
// numbers: paid(4) asks for index 3 of three rows.
const CarSelection::Paid& CarSelection::paid(int i) { return paidPlanes().at(size_t(i - 1)); }

// MainCar, free, then the paid ones
int CarSelection::planeCount() { return 1 + int(paidPlanes().size()); }

void CarSelection::awake() { TotalMoney = engine().service<Prefs>().getInt("MoneyPrize", 0); }

void CarSelection::setLabelOn(int i, bool on) {
    if (const Ref<Text>& label = this->*paid(i).label) label->setEnabled(on);
}

void CarSelection::showTotal() {
    if (TotalMoneyText) TotalMoneyText->text = " $" + std::to_string(TotalMoney);
}

void CarSelection::start() {
    // One price per row of paidPlanes(), in the same order: paid plane 2 gets 35000 and the label
    // "$35000". A further row there needs a further price here, or at() throws.
    constexpr std::array<int, 3> kPrices = {20000, 35000, 50000};
    for (int i = 1; i < planeCount(); ++i) {
        setLabelOn(i, false);
        this->*paid(i).price = kPrices.at(size_t(i - 1));
        if (const Ref<Text>& label = this->*paid(i).label) label->text = "$" + std::to_string(kPrices.at(size_t(i - 1)));
    }
    showTotal();
    setShown(PlayerCar1, false);
    setShown(PlayerCar2, false);
    setShown(PlayerCar3, false);
    setShown(MainCar, true);
    setShown(ImageLock, false);
    LockImage = false;
    setShown(SelectionPanel, false);
    setShown(InsufMoney, false);
    carSelected = 1;
    for (int i = 1; i < planeCount(); ++i) setShown(this->*paid(i).buyButton, false);
    for (int i = 1; i < planeCount(); ++i) setLabelOn(i, false);
    setShown(moneyAnimm, false);
}

void CarSelection::onDisable() { engine().service<Prefs>().setInt("CarNo", carSelected); }

// Wraps at both ends: Next goes from 4 to 1, Previous from 1 to 4. Another name keeps the number
// and just redraws.
void CarSelection::SelectCar(std::string name) {
    if (name == "Next")
        carSelected = carSelected < planeCount() ? carSelected + 1 : 1;
    else if (name == "Previous")
        carSelected = carSelected > 1 ? carSelected - 1 : planeCount();
    showPlane();
}

void CarSelection::showPlane() {
    if (carSelected == 1) {
        for (int i = 1; i < planeCount(); ++i) setLabelOn(i, false);
        LockImage = false;
        setShown(ImageLock, false);
        for (int i = 1; i < planeCount(); ++i) setShown(this->*paid(i).buyButton, false);
        setShown(selectButton, true);
        for (int i = 1; i < planeCount(); ++i) setShown(this->*paid(i).model, false);
        setShown(MainCar, true);
        return;
    }
    // carSelected is also a registered field, so its value need not come from SelectCar. A 5 would
    // give i = 4 and make paid() throw.
    if (carSelected < 2 || carSelected > planeCount()) return;  // only ever one of the planes
    int i = carSelected - 1;
    setLabelOn(i, true);
    for (int other = 1; other < planeCount(); ++other)
        if (other != i) setLabelOn(other, false);
    for (int other = 1; other < planeCount(); ++other)
        if (other != i) setShown(this->*paid(other).buyButton, false);
    setShown(selectButton, false);
    // A plane counts as owned when its key holds the value of SavedCar, which is what buy()
    // writes. A missing key reads as 1, so with SavedCar at its default 0 an unbought plane comes
    // out locked.
    if (engine().service<Prefs>().getInt(paid(i).key, 1) == SavedCar) {
        LockImage = false;
        setShown(ImageLock, false);
        setShown(this->*paid(i).buyButton, false);
        setLabelOn(i, false);
        setShown(selectButton, true);
    } else {
        // More than the picture's state: SelectionButton reads LockImage to decide whether the
        // panel opens.
        LockImage = true;
        setShown(ImageLock, true);
        setShown(this->*paid(i).buyButton, true);
        setShown(selectButton, false);
        setLabelOn(i, true);
    }
    setShown(this->*paid(i).model, true);
    for (int other = 1; other < planeCount(); ++other)
        if (other != i) setShown(this->*paid(other).model, false);
    setShown(MainCar, false);
}

void CarSelection::buy(int i) {
    int price = this->*paid(i).price;
    // Exactly the price is enough: 20000 buys the first paid plane and leaves 0.
    if (TotalMoney < price) {
        LockImage = true;
        setShown(ImageLock, true);
        startSequence(insufficient());
        Log::info("Insuficcient Moneyyyyyyyyyyyyyyyyy");
        return;
    }
    LockImage = false;
    setShown(ImageLock, false);
    setShown(this->*paid(i).buyButton, false);
    Prefs& prefs = engine().service<Prefs>();
    prefs.setInt(paid(i).key, SavedCar);
    // Widened before the minus sign, so the negation is done in 64 bits and cannot overflow an
    // int.
    TotalMoney = addClamped(TotalMoney, -std::int64_t(price));
    setShown(selectButton, true);
    showTotal();
    prefs.setInt("MoneyPrize", TotalMoney);
}

void CarSelection::SelectionButton() { setShown(SelectionPanel, !LockImage); }
void CarSelection::SelectionMenuActivate() { setShown(SelectionPanel, true); }
void CarSelection::SelectionMenuDisable() { setShown(SelectionPanel, false); }
void CarSelection::Addmoney() { startSequence(Moneyanim()); }

Sequence CarSelection::insufficient() {
    setShown(InsufMoney, true);
    co_await waitSeconds(2);
    setShown(InsufMoney, false);
}

// TotalMoney is read after the wait, so a purchase made meanwhile stays deducted: 25000, less
// 20000 during the wait, ends at 6000.
Sequence CarSelection::Moneyanim() {
    setShown(moneyAnimm, true);
    co_await waitSeconds(2);
    setShown(moneyAnimm, false);
    TotalMoney = addClamped(TotalMoney, 1000);
    showTotal();
    engine().service<Prefs>().setInt("MoneyPrize", TotalMoney);
}

int CarSelection::priceOf(size_t i) const {
    return i == 0 || int(i) >= planeCount() ? 0 : this->*paid(int(i)).price;
}

// ---- PlaneCard

void PlaneCard::lateUpdate() {
    if (!hangar) return;
    // carSelected counts from 1, the lists from 0. The max keeps a 0 from wrapping into a huge
    // size_t; carSelected 2 gives i = 1.
    size_t i = size_t(std::max(hangar->carSelected, 1) - 1);
    // Both lists need an entry for the plane; otherwise the texts keep what they last showed.
    if (i >= names.size() || i >= figures.size()) return;
    std::string price = i == 0 || int(i) >= CarSelection::planeCount() ? std::string("Free") : "$" + std::to_string(hangar->priceOf(i));
    if (nameText) nameText->text = names[i];
    if (figuresText) figuresText->text = figures[i] + "   " + price;
}

// ---- rotateCar

void rotateCar::start() {
    rotation = Vec3(0, 1, 0);
    ZoomIn = Ref<Camera>(gameObject().getComponent<Camera>());
}

void rotateCar::orbit(float degrees) {
    // A drag whose two offsets cancel gives no axis; turning about nothing would be NaN.
    if (!target || glm::length(rotation) == 0) return;
    transform().rotateAround(target->transform().position(), rotation, degrees);
}

// A drag turns the view at 150 degrees a second; with no press it circles at 10. rotation outlives
// the drag, so the idle orbit goes on in the last drag's direction.
void rotateCar::update() {
    const Input& input = engine().service<Input>();
    float dt = float(engine().clock().deltaTime);
    Vec2 pointer = input.pointerPosition();
    Vec3 pointer3(pointer.x, pointer.y, 0);
    if (input.pointerDown()) mouseReference = pointer3;
    if (input.pointerHeld()) {
        mouseOffset = pointer3 - mouseReference;
        // The reference moves on once the threshold is passed, so a slow drag adds up: three steps
        // of 4 make 12 and turn the view. Vertical movement alone starts no turn but enters the
        // sum: (12, -2) at sensitivity 1 gives the axis (0, 10, 0).
        if (mouseOffset.x > 10 || mouseOffset.x < -10) {
            rotation = Vec3(0, (mouseOffset.x + mouseOffset.y) * sensitivity, 0);
            orbit(150 * dt);
            mouseReference = pointer3;
        }
    } else {
        if (target) transform().lookAt(target->transform().position());
        orbit(10 * dt);
    }
    if (ZoomIn) {
        // dt serves as the share of the remaining way, so the zoom slows towards its end; above 1
        // it would overshoot. From 60 towards 35, a step of 0.5 gives 47.5.
        float t = std::clamp(dt, 0.0f, 1.0f);
        if (zin)
            ZoomIn->fieldOfView += (35 - ZoomIn->fieldOfView) * t;
        else if (zout)
            ZoomIn->fieldOfView += (60 - ZoomIn->fieldOfView) * t;
    }
}

void rotateCar::Zoomcamera() {
    if (!ZoomIn) return;
    // The easing approaches 35 without having to reach it, so the limit is 37: at or below it a
    // press zooms out to 60, while at 45 it zooms in, even on the way out.
    zin = ZoomIn->fieldOfView > 37;
    zout = ZoomIn->fieldOfView <= 37;
}

void registerHangar(Registry& registry) {
    registry.add<CarSelection>("CarSelection")
        .field("MainCar", &C::MainCar)
        .field("PlayerCar1", &C::PlayerCar1)
        .field("PlayerCar2", &C::PlayerCar2)
        .field("PlayerCar3", &C::PlayerCar3)
        .field("ImageLock", &C::ImageLock)
        .field("LockImage", &C::LockImage)
        .field("SelectionPanel", &C::SelectionPanel)
        .field("selectButton", &C::selectButton)
        .field("TotalMoney", &C::TotalMoney)
        .field("TotalMoneyText", &C::TotalMoneyText)
        .field("PlayerCar1ValueText", &C::PlayerCar1ValueText)
        .field("PlayerCar1Value", &C::PlayerCar1Value)
        .field("PlayerCar2ValueText", &C::PlayerCar2ValueText)
        .field("PlayerCar2Value", &C::PlayerCar2Value)
        .field("PlayerCar3ValueText", &C::PlayerCar3ValueText)
        .field("PlayerCar3Value", &C::PlayerCar3Value)
        .field("InsufMoney", &C::InsufMoney)
        .field("BuyButton1", &C::BuyButton1)
        .field("BuyButton2", &C::BuyButton2)
        .field("BuyButton3", &C::BuyButton3)
        .field("moneyAnimm", &C::moneyAnimm)
        .field("SavedCar", &C::SavedCar)
        .field("carSelected", &C::carSelected)
        .method("SelectCar", &C::SelectCar)
        .method("BuyCar1", &C::BuyCar1)
        .method("BuyCar2", &C::BuyCar2)
        .method("BuyCar3", &C::BuyCar3)
        .method("SelectionButton", &C::SelectionButton)
        .method("SelectionMenuActivate", &C::SelectionMenuActivate)
        .method("SelectionMenuDisable", &C::SelectionMenuDisable);
    registry.add<PlaneCard>("PlaneCard")
        .field("hangar", &PlaneCard::hangar)
        .field("nameText", &PlaneCard::nameText)
        .field("figuresText", &PlaneCard::figuresText)
        .field("names", &PlaneCard::names)
        .field("figures", &PlaneCard::figures);
    // ZoomIn is registered, yet rotateCar::start() replaces its value with the camera on its own
    // object.
    registry.add<rotateCar>("rotateCar")
        .field("sensitivity", &rotateCar::sensitivity)
        .field("target", &rotateCar::target)
        .field("mouseReference", &rotateCar::mouseReference)
        .field("mouseOffset", &rotateCar::mouseOffset)
        .field("rotation", &rotateCar::rotation)
        .field("ZoomIn", &rotateCar::ZoomIn)
        .field("zin", &rotateCar::zin)
        .field("zout", &rotateCar::zout)
        .method("Zoomcamera", &rotateCar::Zoomcamera);
}

}  // namespace sky
