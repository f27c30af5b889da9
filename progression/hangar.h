// The hangar of the selection scene: browsing the four planes, buying the three paid ones,
// the money and its video reward (CarSelection), and the showroom camera that orbits the
// model and zooms (rotateCar). Depends on the prefs, the pointer and the camera.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace sky {

class Camera;

class CarSelection : public Component {
public:
    Ref<GameObject> MainCar, PlayerCar1, PlayerCar2, PlayerCar3;
    Ref<GameObject> ImageLock;
    bool LockImage = false;
    Ref<GameObject> SelectionPanel;
    Ref<GameObject> selectButton;
    int TotalMoney = 0;
    Ref<Text> TotalMoneyText;
    Ref<Text> PlayerCar1ValueText;
    int PlayerCar1Value = 0;
    Ref<Text> PlayerCar2ValueText;
    int PlayerCar2Value = 0;
    Ref<Text> PlayerCar3ValueText;
    int PlayerCar3Value = 0;
    Ref<GameObject> InsufMoney;
    Ref<GameObject> BuyButton1, BuyButton2, BuyButton3;
    Ref<GameObject> moneyAnimm;
    int SavedCar = 0;
    int carSelected = 1;

    void awake() override;
    void start() override;
    void onDisable() override;

    static int planeCount();
    // What plane i (0 the free one, in carSelected order less one) costs; 0 when it is free.
    int priceOf(size_t i) const;

    void SelectCar(std::string name);
    void BuyCar1() { buy(1); }
    void BuyCar2() { buy(2); }
    void BuyCar3() { buy(3); }
    void SelectionButton();
    void SelectionMenuActivate();
    void SelectionMenuDisable();
    void Addmoney();

private:
    struct Paid {
        Ref<GameObject> CarSelection::*model;
        Ref<Text> CarSelection::*label;
        int CarSelection::*price;
        Ref<GameObject> CarSelection::*buyButton;
        const char* key;
    };
    static const std::array<Paid, 3>& paidPlanes();
    static const Paid& paid(int i);  // 1 to the number of paid planes

    void showPlane();
    void buy(int i);
    void setLabelOn(int i, bool on);
    void showTotal();
    Sequence insufficient();
    Sequence Moneyanim();
};

// The plane on display, for comparing: its name, and its figures (top speed and take-off run,
// as the scene gives them, one entry per plane in `carSelected` order) with its price from the
// hangar, or "Free" for the first plane.
class PlaneCard : public Component {
public:
    Ref<CarSelection> hangar;
    Ref<Text> nameText;
    Ref<Text> figuresText;
    std::vector<std::string> names;
    std::vector<std::string> figures;

    void lateUpdate() override;
};

class rotateCar : public Component {
public:
    float sensitivity = 1;
    Ref<GameObject> target;
    Vec3 mouseReference{0};
    Vec3 mouseOffset{0};
    Vec3 rotation{0, 1, 0};
    Ref<Camera> ZoomIn;
    bool zin = false, zout = false;

    void start() override;
    void update() override;

    void Zoomcamera();

private:
    void orbit(float degrees);
};

void registerHangar(Registry& registry);

}  // namespace sky
