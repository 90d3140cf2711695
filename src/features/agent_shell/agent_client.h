#pragma once

namespace orvel {

class HttpClient;

// The agent runner's calls, on the configured client itself (its interceptors included).
class AgentClient
{
public:
    explicit AgentClient(HttpClient &client) : m_client(client) {}
    HttpClient &client() const { return m_client; }

private:
    HttpClient &m_client;
};

} // namespace orvel
