-- Tables of the service's two databases, in SQLite's dialect. A line "-- database: NAME" starts
-- the part of one database. Text columns compare as MySQL's default collation does (letter case,
-- accents and trailing blanks ignored) through the collation mysql_ci; time columns hold MySQL's
-- "YYYY-MM-DD HH:MM:SS" text in UTC. The functions in DEFAULT clauses are the gateway's own.

-- database: maribunda

CREATE TABLE users (
  id             INTEGER PRIMARY KEY,
  username       TEXT NOT NULL COLLATE mysql_ci,
  password       TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,  -- lower-case MD5 hex of the password
  nev            TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,  -- full name, UTF-8
  deleted        INTEGER NOT NULL DEFAULT 0,
  commtype       INTEGER NOT NULL DEFAULT 0,
  timezone       INTEGER NOT NULL DEFAULT 0,                  -- timezone_translate.id
  status         TEXT NOT NULL DEFAULT 'CALLDISABLE' COLLATE mysql_ci,
  tm_user_status TEXT NOT NULL DEFAULT 'OFFLINE' COLLATE mysql_ci
);
CREATE INDEX users_username ON users (username);

CREATE TABLE users_lang (
  id               INTEGER PRIMARY KEY,
  id_user          INTEGER NOT NULL,
  lngsrc           TEXT NOT NULL COLLATE mysql_ci,            -- own language code
  lngdst           TEXT NOT NULL COLLATE mysql_ci,            -- learned language code
  deleted          INTEGER NOT NULL DEFAULT 0,
  fullrefresh      INTEGER NOT NULL DEFAULT 1,
  timerefresh      DATETIME,
  timeping         DATETIME,
  training_level   INTEGER NOT NULL DEFAULT -1,
  training_book    TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  training_school  TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  training_course  TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  training_teacher TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  topic_status     INTEGER NOT NULL DEFAULT 0,
  grammar_status   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX users_lang_user ON users_lang (id_user);

CREATE TABLE timezone_translate (
  id             INTEGER PRIMARY KEY,
  mysql_timezone TEXT NOT NULL COLLATE mysql_ci,
  ms_timezone    TEXT NOT NULL COLLATE mysql_ci,
  timezone_diff  TEXT NOT NULL COLLATE mysql_ci
);

CREATE TABLE service (
  variable TEXT PRIMARY KEY COLLATE mysql_ci,
  value    TEXT NOT NULL DEFAULT '' COLLATE mysql_ci
);

CREATE TABLE service_updates (
  id         INTEGER PRIMARY KEY,
  timeupdate DATETIME NOT NULL DEFAULT (now()),
  flgupdate  INTEGER NOT NULL DEFAULT 0
);

-- Dictionary words; their texts are in forditas, one row per language.
CREATE TABLE szo (
  id            INTEGER PRIMARY KEY,
  id_users_lang INTEGER NOT NULL DEFAULT 0,
  szint         TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,   -- level letter
  szofaj        INTEGER NOT NULL DEFAULT 0,                  -- part of speech
  deleted       INTEGER NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now()),
  srcmodified   DATETIME
);

CREATE TABLE forditas (
  id            INTEGER PRIMARY KEY,
  id_szo        INTEGER NOT NULL,
  id_users_lang INTEGER NOT NULL DEFAULT 0,
  lang          TEXT NOT NULL COLLATE mysql_ci,
  szo           TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  kiejtes       TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,   -- pronunciation
  magyarazat    TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,   -- explanation
  pelda         TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,   -- example
  nyelvtan      TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,   -- grammar
  deleted       INTEGER NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now()),
  srcmodified   DATETIME
);
CREATE INDEX forditas_szo ON forditas (id_szo);

-- Topics and their words.
CREATE TABLE csoport (
  id            INTEGER PRIMARY KEY,
  id_users_lang INTEGER NOT NULL DEFAULT 0,
  name          TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  deleted       INTEGER NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now()),
  srcmodified   DATETIME
);

CREATE TABLE szo_csoport (
  id_csoport  INTEGER NOT NULL,
  id_szo      INTEGER NOT NULL,
  deleted     INTEGER NOT NULL DEFAULT 0,
  modified    DATETIME NOT NULL DEFAULT (now()),
  srcmodified DATETIME,
  PRIMARY KEY (id_csoport, id_szo)
);

-- Lessons (a tree through id_parent) and the translations they hold.
CREATE TABLE lecke (
  id               INTEGER PRIMARY KEY,
  id_users_lang    INTEGER NOT NULL,
  id_parent        INTEGER NOT NULL DEFAULT 0,
  sortnumber       INTEGER NOT NULL DEFAULT 0,
  name             TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  sharing          INTEGER NOT NULL DEFAULT 0,
  password         TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  selected         INTEGER NOT NULL DEFAULT 0,
  training_book    TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  training_school  TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  training_course  TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  training_teacher TEXT NOT NULL DEFAULT '' COLLATE mysql_ci
);
CREATE INDEX lecke_users_lang ON lecke (id_users_lang);

CREATE TABLE lecke_forditas (
  id_lecke    INTEGER NOT NULL,
  id_forditas INTEGER NOT NULL,
  PRIMARY KEY (id_lecke, id_forditas)
);

CREATE TABLE messages (
  message_id   INTEGER PRIMARY KEY,
  `from`       INTEGER NOT NULL,
  `to`         INTEGER NOT NULL,
  message      TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,    -- hex of the message with its head
  message_time DATETIME NOT NULL DEFAULT (now()),
  read_time    DATETIME
);
CREATE INDEX messages_to ON messages (`to`);

-- Partners (type_conn 1) and blocked users (type_conn 2) of a user.
CREATE TABLE users_conn (
  id_user      INTEGER NOT NULL,
  id_user_conn INTEGER NOT NULL,
  type_conn    INTEGER NOT NULL,
  comment      TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  PRIMARY KEY (id_user, id_user_conn)
);

CREATE TABLE logger (
  id            INTEGER PRIMARY KEY,
  id_users_lang INTEGER NOT NULL,
  actiontime    DATETIME NOT NULL,
  action        INTEGER NOT NULL
);

CREATE TABLE userlog (
  id       INTEGER PRIMARY KEY,
  username TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  texttype TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  text     TEXT NOT NULL DEFAULT '' COLLATE mysql_ci,
  created  DATETIME NOT NULL DEFAULT (now())
);

-- The learning tray and the trash.
CREATE TABLE talca (
  id            INTEGER PRIMARY KEY,
  id_users_lang INTEGER NOT NULL,
  tanulas       INTEGER NOT NULL,
  id_szo        INTEGER NOT NULL,
  seltype       INTEGER NOT NULL DEFAULT 0,
  tipus         INTEGER NOT NULL,
  errcount      INTEGER NOT NULL DEFAULT 0,
  modified      DATETIME NOT NULL DEFAULT (now())
);
CREATE INDEX talca_users_lang ON talca (id_users_lang, tanulas);

CREATE TABLE kuka (
  id_users_lang INTEGER NOT NULL,
  id_szo        INTEGER NOT NULL,
  PRIMARY KEY (id_users_lang, id_szo)
);

-- database: maribunda_bin

CREATE TABLE program (
  version INTEGER PRIMARY KEY,   -- packed program version
  exefile BLOB NOT NULL           -- the installer
);

-- MP3 voices of translations.
CREATE TABLE hang_info (
  id_forditas INTEGER PRIMARY KEY,
  id_szo      INTEGER NOT NULL,
  lang        TEXT NOT NULL COLLATE mysql_ci,
  modified    DATETIME NOT NULL DEFAULT (now()),
  deleted     INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE hang_data (
  id_forditas INTEGER PRIMARY KEY,
  data        BLOB NOT NULL
);

-- Speech-codec voices of translations.
CREATE TABLE hang_info_spx (
  id_forditas INTEGER PRIMARY KEY,
  id_szo      INTEGER NOT NULL,
  lang        TEXT NOT NULL COLLATE mysql_ci,
  modified    DATETIME NOT NULL DEFAULT (now()),
  deleted     INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE hang_data_spx (
  id_forditas INTEGER PRIMARY KEY,
  data        BLOB NOT NULL
);

-- JPEG pictures of words.
CREATE TABLE kep_info (
  id_szo   INTEGER PRIMARY KEY,
  modified DATETIME NOT NULL DEFAULT (now()),
  deleted  INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE kep_data (
  id_szo INTEGER PRIMARY KEY,
  data   BLOB NOT NULL
);
