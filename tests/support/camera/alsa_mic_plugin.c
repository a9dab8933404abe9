/* A microphone as an ALSA external PCM plugin, for tests on machines without
 * a sound card. It captures a sine tone at the wall clock's pace, offers only
 * the one rate and channel count it is configured with (ALSA's `plug` in front
 * of it converts to what the program asks), and disappears (ENODEV) when its
 * presence file is removed, as a USB microphone does when pulled out:
 *
 *   pcm_type.vigilorix_mic { lib "/path/libasound_module_pcm_vigilorix_mic.so" }
 *   pcm.mic { type vigilorix_mic rate 48000 channels 1 tone 1000 presence "/tmp/x/present" }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* State of one open capture PCM: the configured rate, channel count and tone; the presence path,
   owned and freed in MicClose; a non-blocking timerfd that wakes poll once per period; the
   monotonic start time the position is computed from; and whether capture is running. */
typedef struct {
  snd_pcm_ioplug_t io;
  unsigned int rate;
  unsigned int channels;
  double tone;
  char* presence;
  int timer;
  uint64_t startNs;
  int running;
  uint64_t phase; /* samples of the tone made so far */
} SimMic;

static uint64_t NowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

/* With no presence file configured, the microphone counts as always present. */
static int Present(const SimMic* m) { return !m->presence || access(m->presence, F_OK) == 0; }

static int MicStart(snd_pcm_ioplug_t* io) {
  SimMic* m = io->private_data;
  if (!Present(m)) return -ENODEV;
  /* Period length in ns; for example, 1024 frames at 48000 Hz gives 21333333 ns. The timer first
     fires after one period and then repeats at that interval, so poll wakes about once per filled
     period. */
  const uint64_t periodNs = (uint64_t)io->period_size * 1000000000u / m->rate;
  struct itimerspec period;
  period.it_interval.tv_sec = (time_t)(periodNs / 1000000000u);
  period.it_interval.tv_nsec = (long)(periodNs % 1000000000u);
  period.it_value = period.it_interval;
  if (timerfd_settime(m->timer, 0, &period, NULL) != 0) return -errno;
  /* Start time is taken after the timer is armed; MicPointer counts frames from this instant. */
  m->startNs = NowNs();
  m->running = 1;
  return 0;
}

/* An all-zero itimerspec disarms the timer, and clearing running makes MicPointer report position
   0. */
static int MicStop(snd_pcm_ioplug_t* io) {
  SimMic* m = io->private_data;
  struct itimerspec off;
  memset(&off, 0, sizeof off);
  timerfd_settime(m->timer, 0, &off, NULL);
  m->running = 0;
  return 0;
}

static int MicPrepare(snd_pcm_ioplug_t* io) {
  SimMic* m = io->private_data;
  /* Gone for good: recovering from the error must fail too. */
  return Present(m) ? 0 : -ENODEV;
}

/* Frames captured since the start, as a position in the buffer. */
static snd_pcm_sframes_t MicPointer(snd_pcm_ioplug_t* io) {
  SimMic* m = io->private_data;
  if (!Present(m)) return -ENODEV;
  if (!m->running) return 0;
  /* Frames elapsed by the clock; for example, 0.5 s at 48000 Hz gives 24000 frames. */
  const uint64_t frames = (NowNs() - m->startNs) * m->rate / 1000000000u;
  /* If more frames have elapsed than the application has taken plus one whole buffer, unread
     frames would have been overwritten, so this reports an overrun. */
  if (frames > io->appl_ptr + io->buffer_size) return -EPIPE; /* overrun */
  /* The position wraps at the buffer size; for example, 24000 frames in a 4096-frame buffer gives
     3520. */
  return (snd_pcm_sframes_t)(frames % io->buffer_size);
}

static snd_pcm_sframes_t MicTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  SimMic* m = io->private_data;
  /* Samples are made only when ALSA copies frames out. The phase keeps counting across calls, so
     the tone stays continuous, advancing 2π·tone/rate per frame at an amplitude of 8000. */
  const double step = 2 * M_PI * m->tone / m->rate;
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    const int16_t v = (int16_t)lround(8000 * sin(step * (double)m->phase++));
    for (unsigned int c = 0; c < io->channels; ++c) {
      const snd_pcm_channel_area_t* a = &areas[c];
      /* Area offsets are in bits, so the byte address is addr + (first + frame·step)/8; every
         channel receives the same sample. */
      int16_t* at = (int16_t*)((char*)a->addr + (a->first + (offset + i) * a->step) / 8);
      *at = v;
    }
  }
  return (snd_pcm_sframes_t)size;
}

static int MicPollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfds, unsigned int nfds, unsigned short* revents) {
  SimMic* m = io->private_data;
  (void)pfds;
  (void)nfds;
  uint64_t expirations;
  /* Draining the expiration count clears the timerfd's readiness until the next period; with
     nothing pending the non-blocking read fails, and that failure is ignored. */
  if (read(m->timer, &expirations, sizeof expirations) < 0) { /* nothing due yet */
  }
  *revents = Present(m) ? POLLIN : (POLLIN | POLLERR);
  return 0;
}

static int MicClose(snd_pcm_ioplug_t* io) {
  SimMic* m = io->private_data;
  close(m->timer);
  free(m->presence);
  free(m);
  return 0;
}

static const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = MicStart,
    .stop = MicStop,
    .pointer = MicPointer,
    .transfer = MicTransfer,
    .close = MicClose,
    .prepare = MicPrepare,
    .poll_revents = MicPollRevents,
};

/* Open entry point, capture only. Defaults are 44100 Hz, two channels and a 1000 Hz tone. Any
   config field other than comment, type, hint, rate, channels, tone or presence, or one of the
   wrong type, fails with EINVAL. */
SND_PCM_PLUGIN_DEFINE_FUNC(vigilorix_mic) {
  (void)root;
  if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;
  long rate = 44100, channels = 2;
  double tone = 1000;
  const char* presence = NULL;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "rate") && snd_config_get_integer(n, &rate) == 0) continue;
    if (!strcmp(id, "channels") && snd_config_get_integer(n, &channels) == 0) continue;
    /* The tone is accepted as a real or an integer; anything else falls through to the error
       below. */
    if (!strcmp(id, "tone")) {
      long whole;
      if (snd_config_get_real(n, &tone) == 0) continue;
      if (snd_config_get_integer(n, &whole) == 0) {
        tone = (double)whole;
        continue;
      }
    }
    if (!strcmp(id, "presence") && snd_config_get_string(n, &presence) == 0) continue;
    SNDERR("vigilorix_mic: unknown or bad field %s", id);
    return -EINVAL;
  }
  /* Opening fails with ENODEV when the presence file is already gone, just as later calls do. */
  if (presence && access(presence, F_OK) != 0) return -ENODEV;

  SimMic* m = calloc(1, sizeof *m);
  if (!m) return -ENOMEM;
  m->rate = (unsigned int)rate;
  m->channels = (unsigned int)channels;
  m->tone = tone;
  m->presence = presence ? strdup(presence) : NULL;
  /* Non-blocking, so the read in MicPollRevents never stalls when no period has passed. */
  m->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (m->timer < 0) {
    free(m->presence);
    free(m);
    return -errno;
  }
  m->io.version = SND_PCM_IOPLUG_VERSION;
  m->io.name = "Vigilorix test microphone";
  m->io.callback = &kCallbacks;
  m->io.private_data = m;
  m->io.poll_fd = m->timer;
  m->io.poll_events = POLLIN;
  m->io.mmap_rw = 1; /* ALSA keeps the buffer: `plug` reaches it by mmap */
  int err = snd_pcm_ioplug_create(&m->io, name, stream, mode);
  if (err < 0) {
    close(m->timer);
    free(m->presence);
    free(m);
    return err;
  }
  /* Only interleaved S16_LE at exactly the configured channel count and rate is offered; period,
     buffer and period-count bounds are kept wide. */
  const unsigned int access_list[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  const unsigned int format_list[] = {SND_PCM_FORMAT_S16_LE};
  if ((err = snd_pcm_ioplug_set_param_list(&m->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access_list)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&m->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format_list)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&m->io, SND_PCM_IOPLUG_HW_CHANNELS, m->channels, m->channels)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&m->io, SND_PCM_IOPLUG_HW_RATE, m->rate, m->rate)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&m->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&m->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 1 << 22)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&m->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0) {
    /* Undoes snd_pcm_ioplug_create when any constraint fails. */
    snd_pcm_ioplug_delete(&m->io);
    return err;
  }
  *pcmp = m->io.pcm;
  return 0;
}

/* Exports the versioned open symbol ALSA looks up when it loads this plugin library. */
SND_PCM_PLUGIN_SYMBOL(vigilorix_mic);
