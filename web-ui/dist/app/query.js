// What the search field holds: one Spotify link of a track, album,
// playlist or artist goes to the link lookup, any other text to the
// search; a pasted block of several links is looked up link by link.

const SPOTIFY_LINK =
  /^https?:\/\/open\.spotify\.com\/(?:intl-[a-z-]+\/)?(?:track|album|playlist|artist)\/[A-Za-z0-9]+(?:[/?#]\S*)?$/i;
const ANY_LINK = /^https?:\/\/\S+$/i;

export function isSpotifyLink(text) {
  return SPOTIFY_LINK.test(text);
}

// [{kind: 'link' | 'search', text}], in the order given.
export function lookupsOf(input) {
  const text = input.trim();
  if (!text) return [];
  const words = text.split(/\s+/);
  if (words.length > 1 && words.every((word) => ANY_LINK.test(word))) {
    return words.map((word) => ({ kind: isSpotifyLink(word) ? 'link' : 'search', text: word }));
  }
  return [{ kind: isSpotifyLink(text) ? 'link' : 'search', text }];
}
