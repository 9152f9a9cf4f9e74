// A stand-in for the ALSA sequencer, preloaded into Qtractor by scripts/checks/check-qtractor.sh.
// Qtractor will not start its engines without the kernel's sequencer (/dev/snd/seq), which
// virtual machines and CI runners often lack. This answers Qtractor's sequencer calls as a
// sequencer with no other clients would: ports and queues are made, events go nowhere and none
// arrive. Only the calls that reach the kernel are replaced; libasound's own helpers still run.
#include <alsa/asoundlib.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct StandIn
{
    // Both ends stay open until snd_seq_close, so the read end never reports end of file; nothing
    // is ever written to the pipe, so a poll on it waits without ever seeing input.
    int pipeFds[2]; // polled for input that never comes
    // Zeroed by calloc, so the first port is numbered 0 and each later one takes the next number;
    // deleting a port does not free its number.
    int nextPort;
};

// snd_seq_t is opaque to its users, so the handle this file returns is a StandIn under that type,
// and every replaced call that takes the handle casts it back here.
static struct StandIn* standIn (snd_seq_t* seq) { return (struct StandIn*) seq; }

int snd_seq_open (snd_seq_t** seq, const char* name, int streams, int mode)
{
    (void) name; (void) streams; (void) mode;
    // calloc leaves nextPort at 0 and both descriptors at 0 until pipe fills them in.
    struct StandIn* s = calloc (1, sizeof (struct StandIn));
    // free (NULL) does nothing, so one branch handles both failures; a failed pipe is reported as
    // -ENOMEM, and the negative errno follows the library's own convention for errors.
    if (s == NULL || pipe (s->pipeFds) != 0)
    {
        free (s);
        return -ENOMEM;
    }
    *seq = (snd_seq_t*) s;
    return 0;
}

int snd_seq_close (snd_seq_t* seq)
{
    close (standIn (seq)->pipeFds[0]);
    close (standIn (seq)->pipeFds[1]);
    free (seq);
    return 0;
}

// Always one descriptor, whatever events are asked for, matching the single pipe end handed out
// below.
int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events) { (void) seq; (void) events; return 1; }

int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events)
{
    // With no room in pfds, nothing is written and 0 descriptors are reported.
    if (space < 1)
        return 0;
    // The pipe's read end is what the caller polls, so its poll sleeps instead of failing on a
    // missing device.
    pfds[0].fd = standIn (seq)->pipeFds[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}

// The same client number for every handle, since no other client exists to clash with.
int snd_seq_client_id (snd_seq_t* seq) { (void) seq; return 128; }
int snd_seq_set_client_name (snd_seq_t* seq, const char* name) { (void) seq; (void) name; return 0; }

int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    (void) name; (void) caps; (void) type;
    // Post-increment: the first port created is 0, the next is 1, and so on.
    return standIn (seq)->nextPort++;
}

int snd_seq_delete_simple_port (snd_seq_t* seq, int port) { (void) seq; (void) port; return 0; }

int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    (void) seq;
    // The struct's size comes from the library because the type is opaque; zeroing it first means
    // every field but the port number reads as 0.
    memset (info, 0, snd_seq_port_info_sizeof());
    snd_seq_port_info_set_port (info, port);
    return 0;
}

int snd_seq_set_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info) { (void) seq; (void) port; (void) info; return 0; }

// No other clients, ports or subscribers.
int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info) { (void) seq; (void) client; (void) info; return -ENOENT; }
int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info) { (void) seq; (void) client; (void) port; (void) info; return -ENOENT; }
int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info) { (void) seq; (void) info; return -ENOENT; }
int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info) { (void) seq; (void) info; return -ENOENT; }
int snd_seq_query_port_subscribers (snd_seq_t* seq, snd_seq_query_subscribe_t* subs) { (void) seq; (void) subs; return -ENOENT; }
// -ENXIO: with no other clients or ports, there is nothing to connect to or disconnect from.
int snd_seq_subscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { (void) seq; (void) sub; return -ENXIO; }
int snd_seq_unsubscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { (void) seq; (void) sub; return -ENXIO; }

// Queue 0 on every call; freeing, timing and controlling it succeed and change nothing.
int snd_seq_alloc_queue (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_free_queue (snd_seq_t* seq, int q) { (void) seq; (void) q; return 0; }
int snd_seq_set_queue_timer (snd_seq_t* seq, int q, snd_seq_queue_timer_t* timer) { (void) seq; (void) q; (void) timer; return 0; }
int snd_seq_set_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo) { (void) seq; (void) q; (void) tempo; return 0; }
int snd_seq_control_queue (snd_seq_t* seq, int q, int type, int value, snd_seq_event_t* ev) { (void) seq; (void) q; (void) type; (void) value; (void) ev; return 0; }

int snd_seq_get_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo)
{
    (void) seq;
    // Qtractor divides by the skew base: the kernel's own unskewed values.
    (void) q;
    memset (tempo, 0, snd_seq_queue_tempo_sizeof());
    snd_seq_queue_tempo_set_tempo (tempo, 500000);
    snd_seq_queue_tempo_set_ppq (tempo, 96);
    // With skew equal to its base, the ratio is 1. A zeroed struct alone would leave the base at 0
    // for the division.
    snd_seq_queue_tempo_set_skew (tempo, 0x10000);
    snd_seq_queue_tempo_set_skew_base (tempo, 0x10000);
    return 0;
}

int snd_seq_get_queue_status (snd_seq_t* seq, int q, snd_seq_queue_status_t* status)
{
    (void) seq; (void) q;
    // Every status field reads as zero, so the queue never reports itself running or any time
    // passed.
    memset (status, 0, snd_seq_queue_status_sizeof());
    return 0;
}

int snd_seq_event_output (snd_seq_t* seq, snd_seq_event_t* ev) { (void) seq; (void) ev; return 0; }
// A direct write reports a whole event's size as sent, as a successful one would, while the event
// is dropped.
int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* ev) { (void) seq; (void) ev; return (int) sizeof (snd_seq_event_t); }
int snd_seq_drain_output (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_drop_output (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_drop_input (snd_seq_t* seq) { (void) seq; return 0; }
// No event and -EAGAIN, the answer to a non-blocking read on an empty input queue.
int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** ev) { (void) seq; *ev = NULL; return -EAGAIN; }
// Nothing pending, whether or not a fetch is asked for.
int snd_seq_event_input_pending (snd_seq_t* seq, int fetch) { (void) seq; (void) fetch; return 0; }
int snd_seq_remove_events (snd_seq_t* seq, snd_seq_remove_events_t* rm) { (void) seq; (void) rm; return 0; }
int snd_seq_free_event (snd_seq_event_t* ev) { (void) ev; return 0; }
