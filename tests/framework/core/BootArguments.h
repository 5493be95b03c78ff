// A live boot manager for one test, holding "Key=Value" arguments as if they
// came from the command line.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/core/KdBootManager.h"

class BootArguments {
public:
    explicit BootArguments(std::vector<const char*> arguments) : m_arguments(std::move(arguments))
    {
        KdCreateSingleton<KdBootManager>();
        KdBootManager::GetInstance()->LoadFile("BootDev.cfg", "", m_arguments.data(),
                                               static_cast<int32_t>(m_arguments.size()));
    }
    ~BootArguments() { KdDestroySingleton<KdBootManager>(); }
    BootArguments(const BootArguments&) = delete;
    BootArguments& operator=(const BootArguments&) = delete;

private:
    std::vector<const char*> m_arguments;
};
