#pragma once
// The pan and volume of one input track of the mixer. The pan law is linear and
// one-sided: a centred track plays at full volume on both sides, and panning
// towards one side only lowers the other.
namespace aurovel {

class MixerComponent {
public:
    MixerComponent() = default;   // centre, volume 1
    MixerComponent(double pan, double volume) : mPan(pan), mVolume(volume) {}

    double pan() const { return mPan; }
    double volume() const { return mVolume; }
    void setPan(double pan) { mPan = pan; }
    void setVolume(double volume) { mVolume = volume; }

    double leftVolume() const;
    double rightVolume() const;

private:
    double mPan = 0.0;      // -1 full left ... 0 centre ... +1 full right
    double mVolume = 1.0;   // linear gain
};

} // namespace aurovel
