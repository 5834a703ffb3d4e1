/*
 * Asks the links in the order they were appended and returns the first answer, an explicit false
 * included; null links are not stored.
 */
#include "protectionChain.h"

#include "plantProtection.h"

void protectionChain::append(plantProtection *link)
{
    if (link)
        m_links.push_back(link);
}

bool protectionChain::decide(bool wanted, bool boilerOn) const
{
    for (plantProtection *link : m_links) {
        if (const std::optional<bool> command = link->decide(wanted, boilerOn))
            return *command;
    }
    return wanted;
}
