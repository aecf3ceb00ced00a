// The server's answers, each as data or as { error } in plain words: nothing here throws.

async function request(url, options) {
  let response;
  try {
    response = await fetch(url, options);
  } catch {
    return { error: 'The playground cannot be reached. Check the connection and try again.' };
  }
  return { response };
}

function postJson(url, body) {
  return request(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

// What an answer other than the one hoped for says, with the wait a busy server asks for.
async function failure(response) {
  let error = '';
  try {
    error = (await response.json()).error || '';
  } catch {
    // Not JSON (a proxy's page, say): the status says enough.
  }
  if (typeof error !== 'string' || !error) error = `The playground answered ${response.status}.`;
  const wait = response.headers.get('Retry-After');
  if (wait && /^\d+$/.test(wait)) error += ` Try again in ${wait} s.`;
  return { error };
}

// { ok: true, run } or { ok: false, messages, log } or { error }. With { check: true } the
// page is built for Check (check.js), with scripted input linked.
export async function build(source, { check = false } = {}) {
  const { response, error } = await postJson('/api/build', check ? { source, check: true } : { source });
  if (error) return { error };
  let answer = null;
  try {
    answer = await response.clone().json();
  } catch {
    // Read below as a failure.
  }
  if (answer && answer.ok === true && typeof answer.run === 'string') return answer;
  if (answer && answer.ok === false) return { ok: false, messages: Array.isArray(answer.messages) ? answer.messages : [], log: String(answer.log || '') };
  return failure(response);
}

// { id, url } or { error }.
export async function share(source) {
  const { response, error } = await postJson('/api/share', { source });
  if (error) return { error };
  if (!response.ok) return failure(response);
  try {
    const answer = await response.json();
    if (typeof answer.url === 'string') return answer;
  } catch {
    // Read below as a failure.
  }
  return { error: 'The playground gave no link.' };
}

// [{ name, title, source }] or { error }.
export async function examples() {
  const { response, error } = await request('/api/examples');
  if (error) return { error };
  if (!response.ok) return failure(response);
  try {
    const list = await response.json();
    if (Array.isArray(list)) return list.filter(e => e && typeof e.source === 'string' && typeof e.name === 'string');
  } catch {
    // Read below as a failure.
  }
  return { error: 'The examples could not be read.' };
}

// A shared program's source: { source } or { error }.
export async function sharedSource(id) {
  const { response, error } = await request(`/p/${encodeURIComponent(id)}/source.cpp`);
  if (error) return { error };
  if (response.status === 404) return { error: 'There is no shared program at this address.' };
  if (!response.ok) return failure(response);
  try {
    return { source: await response.text() };
  } catch {
    return { error: 'The shared program could not be read. Try again.' };
  }
}

// A request with a class key: { data } (the answer's JSON, or its text for CSV) or { error, status }.
export async function call(method, url, key, body) {
  const options = { method, headers: {} };
  if (key) options.headers.Authorization = `Bearer ${key}`;
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const { response, error } = await request(url, options);
  if (error) return { error };
  if (!response.ok) return { ...(await failure(response)), status: response.status };
  try {
    const type = response.headers.get('Content-Type') || '';
    return { data: type.startsWith('application/json') ? await response.json() : await response.text() };
  } catch {
    return { error: 'The playground gave an answer that could not be read.' };
  }
}

// A file behind a key (a picture, a zip), as a blob: { blob } or { error }.
export async function blob(url, key) {
  const { response, error } = await request(url, { headers: { Authorization: `Bearer ${key}` } });
  if (error) return { error };
  if (!response.ok) return failure(response);
  try {
    return { blob: await response.blob() };
  } catch {
    return { error: 'The file could not be read.' };
  }
}
