-- The fixed rows of the demo data, in the gateway's MySQL dialect (one statement per ';').
-- Passwords are stored as the lower-case MD5 hex that the client sends.
-- Words, topics, lessons, messages, voices and pictures are made by the seeder from words.tsv.

INSERT INTO timezone_translate (id, mysql_timezone, ms_timezone, timezone_diff) VALUES
  (1, 'Europe/Budapest', 'Central Europe Standard Time', '(GMT+01:00)'),
  (2, 'Europe/London', 'GMT Standard Time', '(GMT)'),
  (3, 'America/New_York', 'Eastern Standard Time', '(GMT-05:00)'),
  (4, 'Asia/Tokyo', 'Tokyo Standard Time', '(GMT+09:00)'),
  (5, 'UTC', 'UTC', '(GMT)');

-- Nobody is connected to the communication manager yet: it sets tm_user_status to ONLINE at a
-- user's login and back to OFFLINE when the user's last connection ends.
INSERT INTO users (id, username, password, nev, deleted, commtype, timezone, status, tm_user_status) VALUES
  (1001, 'tanulo', md5('tanulo1'), 'Kovács Anna', 0, 0, 1, 'CALLENABLE', 'OFFLINE'),
  (1002, 'tanar', md5('tanar1'), 'Nagy Péter', 0, 1, 1, 'CALLENABLE', 'OFFLINE'),
  (1003, 'john', md5('john1'), 'John Smith', 0, 0, 2, 'CALLENABLE', 'OFFLINE'),
  (1004, 'emma', md5('emma1'), 'Emma O\'Brien', 0, 0, 3, 'CALLDISABLE', 'OFFLINE'),
  (1005, 'zavaro', md5('zavaro1'), 'Zavaró Zoltán', 0, 0, 1, 'CALLENABLE', 'OFFLINE'),
  (1006, 'torolt', md5('torolt1'), 'Törölt Tamás', 1, 0, 1, 'CALLDISABLE', 'OFFLINE'),
  (1007, 'oktato', md5('oktato1'), 'Szabó Katalin', 0, 2, 1, 'CALLENABLE', 'OFFLINE');

INSERT INTO users_lang (id, id_user, lngsrc, lngdst, deleted, fullrefresh, timeping, training_level,
                        training_book, training_school, training_course, training_teacher) VALUES
  (2001, 1001, 'hun', 'eng', 0, 1, NULL, 1, 'English File', 'Petőfi Sándor Gimnázium', 'Kezdő angol', 'Nagy Péter'),
  (2002, 1002, 'hun', 'eng', 0, 1, NULL, 5, '', 'Petőfi Sándor Gimnázium', '', ''),
  (2003, 1003, 'eng', 'hun', 0, 1, now(), 3, '', '', '', ''),
  (2004, 1004, 'eng', 'hun', 0, 1, '2024-01-10 08:00:00', 2, '', '', '', ''),
  (2005, 1005, 'hun', 'eng', 0, 1, now(), 0, '', '', '', ''),
  (2006, 1001, 'hun', 'ger', 0, 1, NULL, -1, '', '', '', ''),
  (2007, 1006, 'hun', 'eng', 0, 1, NULL, 0, '', '', '', ''),
  (2008, 1007, 'hun', 'eng', 0, 1, NULL, 5, '', 'Petőfi Sándor Gimnázium', '', '');

INSERT INTO service (variable, value) VALUES ('refresh', '0'), ('refreshcount', '1');

INSERT INTO service_updates (id, timeupdate, flgupdate) VALUES
  (1, '2024-01-10 09:00:00', 1),
  (2, '2024-01-15 10:00:00', 1),
  (3, '2024-02-01 00:00:00', 0);

-- Partners (1) and blocked users (2).
INSERT INTO users_conn (id_user, id_user_conn, type_conn, comment) VALUES
  (1001, 1003, 1, 'Angol anyanyelvű partner'),
  (1001, 1004, 1, ''),
  (1001, 1005, 2, 'Zavar az órákon'),
  (1002, 1001, 1, 'Tanítványom');

-- The prices of the native speaker (tanar) and of the teacher (oktato), asked by their users ids,
-- and the learner's balance; their slots are made by the seeder around the day it runs.
INSERT INTO users_workers (id, id_users_lang, `25min`, `50min`) VALUES (1, 1002, 2.500, 4.000), (2, 1007, 3.000, 5.000);
UPDATE users_lang SET balance=20.000 WHERE id=2001;
