#pragma once

#include <cstdint>
#include <random>

// Random numbers for bittings and cylinder orders. The program uses one source seeded once from the OS, so master
// keys cannot be predicted from the time; tests install a seeded one.
class TRandomSource
{
public:
    virtual ~TRandomSource() = default;
    // Uniform in 0..bound-1; 0 when bound is 0.
    virtual std::uint32_t Below(std::uint32_t bound) = 0;
};

class TMersenneRandomSource : public TRandomSource
{
public:
    TMersenneRandomSource();                            // seeded from std::random_device
    explicit TMersenneRandomSource(std::uint64_t seed); // fixed seed for tests
    std::uint32_t Below(std::uint32_t bound) override;

private:
    std::mt19937_64 FEngine;
};

// The source in use; the OS-seeded one unless a test installed another.
TRandomSource& RandomSource();
// Installs a source (not owned); nullptr restores the OS-seeded one.
void SetRandomSource(TRandomSource* source);
