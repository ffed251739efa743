// Watches a JACK server while an application joins it: says "watching" once
// it has joined the server itself, reports every client that joins or leaves,
// and exits once the client named on its command line has two audio inputs
// fed by the server's capture ports and two audio outputs feeding its
// playback ports, printing those connections.
//
// It is one client that stays from before the application starts until the
// application has joined, where asking again and again with short-lived
// clients would not do: JACK's client library can hang for good in
// jack_client_close when another client joins or leaves at that moment, and
// JUCE's Standalone closes the client it looks for devices with right at its
// start.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr auto pollInterval = std::chrono::milliseconds (50);
constexpr std::size_t portsPerDirection = 2;

std::atomic<bool> serverGone { false };

struct Connection
{
    std::string from;
    std::string to;
};

bool startsWith (const char* text, const std::string& prefix)
{
    return std::strncmp (text, prefix.c_str(), prefix.size()) == 0;
}

std::vector<std::string> takeNames (const char** names)
{
    std::vector<std::string> taken;

    for (auto name = names; name != nullptr && *name != nullptr; ++name)
        taken.emplace_back (*name);

    jack_free (static_cast<void*> (names));
    return taken;
}

std::vector<std::string> audioPortsOf (jack_client_t* client, const std::string& clientName, JackPortFlags direction)
{
    std::vector<std::string> ours;

    for (const auto& port : takeNames (jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, direction)))
        if (startsWith (port.c_str(), clientName + ":"))
            ours.push_back (port);

    return ours;
}

std::vector<std::string> serverPortsConnectedTo (jack_client_t* client, const std::string& port, const std::string& prefix)
{
    std::vector<std::string> matching;
    const auto* ours = jack_port_by_name (client, port.c_str());

    if (ours == nullptr)
        return matching;

    for (const auto& other : takeNames (jack_port_get_all_connections (client, ours)))
        if (startsWith (other.c_str(), prefix))
            matching.push_back (other);

    return matching;
}

// The connections between the watched client's ports of one direction and
// the server's ports, or nothing while any of its ports is missing or not
// connected to the server's ports.
std::vector<Connection> connectionsOf (jack_client_t* client, const std::string& clientName, JackPortFlags direction)
{
    const auto isInput = direction == JackPortIsInput;
    const auto ports = audioPortsOf (client, clientName, direction);

    if (ports.size() != portsPerDirection)
        return {};

    std::vector<Connection> connections;

    for (const auto& port : ports)
    {
        const auto others = serverPortsConnectedTo (client, port, isInput ? "system:capture_" : "system:playback_");

        if (others.empty())
            return {};

        for (const auto& other : others)
            connections.push_back (isInput ? Connection { other, port } : Connection { port, other });
    }

    return connections;
}

std::vector<Connection> completeConnectionsOf (jack_client_t* client, const std::string& clientName)
{
    auto connections = connectionsOf (client, clientName, JackPortIsInput);
    const auto outputs = connectionsOf (client, clientName, JackPortIsOutput);

    if (connections.empty() || outputs.empty())
        return {};

    connections.insert (connections.end(), outputs.begin(), outputs.end());
    return connections;
}

void reportClient (const char* name, int joined, void*)
{
    std::printf ("client %s %s\n", name, joined != 0 ? "joined" : "left");
}

void noteServerGone (void*)
{
    serverGone = true;
}

bool startWatching (jack_client_t* client)
{
    jack_set_client_registration_callback (client, reportClient, nullptr);
    jack_on_shutdown (client, noteServerGone, nullptr);
    return jack_activate (client) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 || *argv[1] == '\0')
    {
        std::fprintf (stderr, "Usage: tarvo_jack_watch CLIENT_NAME\n");
        return 2;
    }

    const std::string clientName = argv[1];
    std::setvbuf (stdout, nullptr, _IOLBF, 0);

    jack_status_t status {};
    auto* client = jack_client_open ("watch", JackNoStartServer, &status);

    if (client == nullptr || ! startWatching (client))
    {
        std::fprintf (stderr, "cannot join the JACK server (status 0x%x)\n", static_cast<unsigned> (status));
        return 1;
    }

    std::printf ("watching\n");

    while (! serverGone)
    {
        if (const auto connections = completeConnectionsOf (client, clientName); ! connections.empty())
        {
            for (const auto& connection : connections)
                std::printf ("%s -> %s\n", connection.from.c_str(), connection.to.c_str());

            jack_client_close (client);
            return 0;
        }

        std::this_thread::sleep_for (pollInterval);
    }

    std::fprintf (stderr, "the JACK server went away\n");
    return 1;
}
